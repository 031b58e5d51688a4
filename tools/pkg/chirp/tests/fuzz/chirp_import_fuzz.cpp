// A CHIRP export as a user may hand it to corv: the CSV reader splits any text into records on rising
// lines, the parser sets bad rows aside, and the import keeps every row or skips it with a reason; the
// bookmarks file it saves reads back as the store it was saved from.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include "pkg/bookmarks/Store.hpp"
#include "pkg/chirp/Apply.hpp"
#include "pkg/chirp/CsvReader.hpp"
#include "pkg/chirp/Parse.hpp"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

using namespace corvane::tools;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(corvane::fuzz::asText(data, size));

    chirp::CsvReader reader(text);
    chirp::Record record;
    int line = 0;
    std::size_t records = 0;
    while (reader.next(record)) {
        FUZZ_CHECK(record.line > line);
        line = record.line;
        FUZZ_CHECK(++records <= size);
    }

    std::istringstream in(text);
    const auto parsed = chirp::Parse(in);
    if (!parsed) {
        FUZZ_CHECK(chirp::IsErrNoFrequency(parsed.error()));
        return 0;
    }
    for (const auto& row : parsed->rows)
        FUZZ_CHECK(row.Line > 1 && row.Hz > 0);

    const corvane::fuzz::Scratch scratch;
    auto store = bookmarks::Store::Open(scratch.path("bookmarks.json"));
    FUZZ_CHECK(store.ok());
    store->Now = [] { return std::int64_t{1'700'000'000'000'000'000}; };
    const chirp::Result result = chirp::Apply(*store, parsed->rows, chirp::Tag("fuzz.csv"));
    FUZZ_CHECK(result.Added.size() + result.Updated.size() + result.Skipped.size() == parsed->rows.size());
    FUZZ_CHECK(store->List().size() == result.Added.size());

    FUZZ_CHECK(store->Save().ok());
    const auto reopened = bookmarks::Store::Open(store->path());
    FUZZ_CHECK(reopened.ok());
    FUZZ_CHECK(reopened->List() == store->List());
    return 0;
}
