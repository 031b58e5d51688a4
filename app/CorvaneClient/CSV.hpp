#pragma once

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

struct CSV {
    // The records in text order, in one pass over the bytes. Quoted fields may hold commas, line
    // breaks and doubled quotes; a line with nothing on it gives no record; an unclosed quote runs to
    // the end of the text. Invalid UTF-8 in a field becomes U+FFFD.
    static std::vector<CSVRecord> records(std::string_view text);
};

} // namespace corvane::app
