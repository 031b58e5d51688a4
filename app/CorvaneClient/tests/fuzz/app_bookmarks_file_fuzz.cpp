// bookmarks.json as corv, a user or a crash may leave it: any bytes load into the app's store or fail
// as malformed, and a store that loaded saves a file that loads back to the same bookmarks.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include "CorvaneClient/Plan/Bookmarks.hpp"

#include <cstddef>
#include <cstdint>

using namespace corvane::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const corvane::fuzz::Scratch scratch;
    BookmarkStore store(scratch.write("bookmarks.json", data, size));
    try {
        store.load();
    } catch (const BookmarkError& e) {
        FUZZ_CHECK(e.kind() == BookmarkError::Kind::malformed && !store.loaded());
        return 0;
    }
    FUZZ_CHECK(store.loaded());
    store.save();
    BookmarkStore reread(store.path());
    reread.load();
    FUZZ_CHECK(reread.bookmarks() == store.bookmarks());
    FUZZ_CHECK(reread.encoded() == store.encoded());
    return 0;
}
