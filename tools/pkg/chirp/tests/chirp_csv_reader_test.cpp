/*
 * Runs CsvReader over small texts and compares the start line and the fields of every record.
 * readAll() drains the reader into a list, and a table of cases covers line ends, quotes and
 * uneven records.
 */
#include "pkg/chirp/CsvReader.hpp"

#include <gtest/gtest.h>

namespace corvane::tools::chirp {
namespace {

std::vector<Record> readAll(std::string_view text) {
    CsvReader reader(text);
    std::vector<Record> out;
    Record r;
    while (reader.next(r)) {
        // The record is copied because next() clears and refills the same one.
        out.push_back(r);
    }
    return out;
}

using Fields = std::vector<std::string>;

TEST(ChirpCsvReaderTest, RecordsAndTheirStartLines) {
    struct Case {
        const char* name;
        std::string_view text;
        std::vector<std::pair<int, Fields>> want;
    };
    const Case cases[] = {
        {"bom and crlf", "\xef\xbb\xbf\"Name\",b\r\nx,y", {{1, {"Name", "b"}}, {2, {"x", "y"}}}},
        {"quoted newline counts lines", "a,\"one\r\ntwo\"\nb\n", {{1, {"a", "one\ntwo"}}, {3, {"b"}}}},
        {"blank lines skipped", "\n\na\n\r\n\nb", {{3, {"a"}}, {6, {"b"}}}},
        {"doubled and stray quotes",
         "\"say \"\"hi\"\"\",a\"b,\"x\"y\"",
         {{1, {"say \"hi\"", "a\"b", "x\"y"}}}},
        {"unclosed quote ends with the text", "\"open,\nstill", {{1, {"open,\nstill"}}}},
        {"empty fields and ragged records", ",,\n\"\"\nq", {{1, {"", "", ""}}, {2, {""}}, {3, {"q"}}}},
        {"quoted field then comma at the end", "\"a\",\n", {{1, {"a", ""}}}},
    };
    for (const auto& c : cases) {
        const auto got = readAll(c.text);
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].line, c.want[i].first) << c.name << " record " << i;
            EXPECT_EQ(got[i].fields, c.want[i].second) << c.name << " record " << i;
        }
    }
}

} // namespace
} // namespace corvane::tools::chirp
