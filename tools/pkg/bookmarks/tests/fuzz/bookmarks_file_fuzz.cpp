// bookmarks.json as the app or a user may leave it: any bytes open as a store or come back as an
// error, and a store that opened saves a file that reads back the same bookmarks, unknown keys kept.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include "pkg/bookmarks/Store.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace corvane::tools;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const corvane::fuzz::Scratch scratch;
    const std::string path = scratch.write("bookmarks.json", data, size);
    const auto store = bookmarks::Store::Open(path);
    if (!store)
        return 0;
    const auto listed = store->List();
    FUZZ_CHECK(store->Save().ok());
    const auto reopened = bookmarks::Store::Open(path);
    FUZZ_CHECK(reopened.ok());
    FUZZ_CHECK(reopened->List() == listed);
    return 0;
}
