#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::tools::chirp {

// One comma-separated record and the line of the file where it starts (1-based).
struct Record {
    int line = 0;
    std::vector<std::string> fields;
};

// A lenient CSV reader over a whole text: quoted fields with "" for a quote, stray quotes kept as
// text, any number of fields per record, CRLF or LF, blank lines skipped, a leading byte-order mark
// dropped.
class CsvReader {
public:
    explicit CsvReader(std::string_view text);

    // The next record; false at the end of the text.
    bool next(Record& record);

private:
    bool atLineEnd() const;
    void skipLineEnd();

    std::string_view text_;
    size_t pos_ = 0;
    int line_ = 1;
};

} // namespace corvane::tools::chirp
