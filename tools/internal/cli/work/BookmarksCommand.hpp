#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "internal/ui/Style.hpp"
#include "pkg/bandplan/Band.hpp"
#include "pkg/bookmarks/FileLock.hpp"
#include "pkg/bookmarks/Store.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <corvane/v1/common.pb.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::tools::cli {

// The store of one run; a writer holds the file's lock until it is dropped, from open to save.
struct OpenBookmarks {
    std::optional<bookmarks::FileLock> lock;
    bookmarks::Store store;
};
// "cannot read the bookmarks file <path>: <cause>" on failure. A writer waits for the lock first.
Result<OpenBookmarks> openBookmarks(const App& app, bool write);

// The --json form: id, name, hz, mode, bandwidth_hz, updated_ns, then tone, note, tags, offset_hz
// and duplex when set.
nlohmann::ordered_json bookmarkJSON(const bookmarks::Bookmark& b);
MaybeError printBookmarkTable(const App& app, const std::vector<bookmarks::Bookmark>& list);

// Cells: the tone in words ("PL 100.0"), the mode's lower-case word, the bandwidth (the mode's
// usual width muted when none is stored).
std::string bookmarkTone(const bookmarks::Bookmark& b);
std::string bookmarkModeName(const bookmarks::Bookmark& b);
std::string bookmarkBandwidth(const ui::Style& style, const bookmarks::Bookmark& b);

struct BookmarkMode {
    v1::DemodMode mode = v1::NFM;
    std::string reason; // empty for a plain mode word
};
// --mode, else the preset's mode, else the band's default, else NFM.
Result<BookmarkMode> bookmarkMode(uint64_t hz, const std::optional<bandplan::Preset>& preset,
                                  const std::string& modeText);

struct BookmarkAdd {
    std::optional<std::string> argument;
    std::string name, mode, bandwidth, band, tone, note;
    std::vector<std::string> tags;
};
// The kept bookmark (empty on failure) and the error.
std::pair<bookmarks::Bookmark, MaybeError> runBookmarkAdd(const App& app, const BookmarkAdd& add);
// The error of a move or remove, status 2 whatever failed: the store hands the bookmark back when it
// changed it and only the save failed, which is named as a write; otherwise the reference was refused
// (not found, ambiguous, already kept).
MaybeError bookmarkStoreError(const bookmarks::Bookmark& changed, const Error& e);
MaybeError runBookmarkMove(const App& app, const std::string& reference, const std::string& frequency);
std::pair<bookmarks::Bookmark, MaybeError> runBookmarkRemove(const App& app, const std::string& reference);

// {added, updated, skipped, warnings}; none on failure.
std::pair<std::optional<nlohmann::ordered_json>, MaybeError>
runBookmarkImport(const App& app, const std::string& path, bool dryRun);

} // namespace corvane::tools::cli
