// A CSV file the user picked as a CHIRP export: any bytes split into records of UTF-8 fields on
// rising lines, parse or are refused as no export, and what parses lands in an empty store as one
// entry per memory, added, updated or skipped, that saves and loads back the same.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include "CorvaneClient/Plan/CHIRP.hpp"
#include "CorvaneClient/Plan/Tone.hpp"
#include "CorvaneClient/Text/CSV.hpp"
#include "common/Utf8.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace corvane::app;

namespace {

bool validUTF8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto step = corvane::common::utf8StepAt(s, i);
        if (!step.valid) {
            return false;
        }
        i += step.length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = corvane::fuzz::asText(data, size);
    const long lines = 1 + std::count(text.begin(), text.end(), '\n');
    int last = 0;
    for (const CSVRecord& r : CSV::records(text)) {
        FUZZ_CHECK(!r.fields.empty());
        FUZZ_CHECK(r.line > last && r.line <= lines);
        last = r.line;
        for (const std::string& f : r.fields) {
            FUZZ_CHECK(validUTF8(f));
        }
    }

    CHIRP::Parsed parsed;
    try {
        parsed = CHIRP::parse(text);
    } catch (const CHIRPError&) {
        return 0;
    }
    for (const CHIRP::Row& row : parsed.rows) {
        FUZZ_CHECK(row.line > 1 && row.mode != corvane::v1::DEMOD_MODE_UNSPECIFIED && row.bandwidthHz > 0);
        FUZZ_CHECK(row.duplex.empty() || row.duplex == "+" || row.duplex == "-" || row.duplex == "split" ||
                   row.duplex == "off");
        FUZZ_CHECK(row.duplex == "+" || row.duplex == "-" || row.duplex == "split" || row.offsetHz == 0);
        if (!row.tone.empty()) {
            (void)Tone::parse(row.tone);
        }
    }

    const corvane::fuzz::Scratch scratch;
    BookmarkStore store(scratch.path("bookmarks.json"));
    store.load();
    const CHIRP::Result result = CHIRP::apply(parsed.rows, store, "fuzz");
    FUZZ_CHECK(result.added.size() + result.updated.size() + result.skipped.size() == parsed.rows.size());
    FUZZ_CHECK(store.bookmarks().size() == result.added.size());
    store.save();
    BookmarkStore reread(store.path());
    reread.load();
    FUZZ_CHECK(reread.bookmarks() == store.bookmarks());
    return 0;
}
