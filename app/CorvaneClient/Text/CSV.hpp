#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

// One record of a comma-separated text: the 1-based line it begins on and its fields, unquoted and
// not trimmed.
struct CSVRecord {
    int line = 1;
    std::vector<std::string> fields;

    friend bool operator==(const CSVRecord&, const CSVRecord&) = default;
};

// The records of a comma-separated text one at a time, in one pass over the bytes. Quoted fields may
// hold commas, line breaks and doubled quotes; a line with nothing on it gives no record; an unclosed
// quote runs to the end of the text. Invalid UTF-8 in a field becomes U+FFFD. A record's fields are
// valid until the next call of next(): their buffers are reused, so reading allocates only for a
// record longer or wider than any before it.
class CSVReader {
public:
    explicit CSVReader(std::string_view text);

    // The next record, or false at the end of the text.
    bool next();
    int line() const { return line_; }
    std::span<const std::string> fields() const { return {fields_.data(), count_}; }

private:
    bool lineBreakAt(size_t i) const;
    bool pending() const { return count_ > 0 || !fields_[count_].empty() || begun_; }
    void endField();
    // Appends the bytes up to the next delimiter or quote; false when there are none.
    bool takeRun();
    // True when the byte ended a record.
    bool plainStep();
    void quotedStep();

    std::string_view text_;
    size_t at_ = 0;
    // fields_[count_] is the field being read; the ones before it are this record's.
    std::vector<std::string> fields_;
    size_t count_ = 0;
    std::string scratch_; // for a field that needs repair
    bool quoted_ = false;
    bool begun_ = false;
    bool ended_ = false;
    int textLine_ = 1;
    int recordLine_ = 1;
    int line_ = 1;
};

struct CSV {
    // Every record of the text, in text order (CSVReader's rules).
    static std::vector<CSVRecord> records(std::string_view text);
};

} // namespace corvane::app
