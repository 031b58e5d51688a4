// Stand-ins for tuning operations built elsewhere, with their signatures, until those land.
#include "CorvaneClient/Plan/BookmarkError.hpp"
#include "Session/AppSession.hpp"

namespace corvane::app {

// Sorts a failed bookmark write by the exception's dynamic type. The pointer form of dynamic_cast
// yields null for an unrelated type instead of throwing, so any other exception, and a
// BookmarkError of another kind, falls through to BOOKMARKS_UNWRITABLE with its what() text.
CorvaneError AppSession::bookmarkWriteError(const std::exception& error) const {
    if (const auto* refused = dynamic_cast<const BookmarkError*>(&error);
        refused != nullptr && refused->kind() == BookmarkError::Kind::notLoaded) {
        return CorvaneError("BOOKMARKS_UNREADABLE",
                            refused->text() +
                                " could not be read, so nothing was written. Fix that file, or move it aside, and the "
                                "list reloads.",
                            refused->text());
    }
    return CorvaneError("BOOKMARKS_UNWRITABLE", std::string("bookmarks.json could not be written: ") + error.what(),
                        f_.bookmarks.path());
}

Task<> AppSession::apply(v1::DemodMode mode, uint32_t bandwidthHz, v1::Channel to) {
    log("tune", "apply " + std::to_string(static_cast<int>(mode)) + " " + std::to_string(bandwidthHz) + " Hz to " +
                    to.channel_id() + " is not built yet");
    // With nothing awaited here, this statement is what makes the function a coroutine and lets it
    // return Task<> without building one.
    co_return;
}

} // namespace corvane::app
