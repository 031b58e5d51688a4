#pragma once

#include "pkg/bookmarkfile/Bookmark.hpp"
#include "pkg/bookmarkfile/FilePath.hpp"
#include "pkg/bookmarkfile/TagSet.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::tools::bookmarks {

// The wire names of the modes a bookmark is usually kept with: NFM, AM, WFM, USB, LSB, CW.
std::vector<std::string> ModeNames();

struct Kept {
    bool replaced = false; // an existing bookmark of the same name and frequency was replaced
    Bookmark bookmark;     // as stored, with its id
};

// bookmarks.json for one command: Open, change in memory, save the whole file back. No lock of its
// own and none on the file: the last writer's rename wins.
class Store {
public:
    // A missing file is an empty store; any other read or parse failure is returned.
    static Result<Store> Open(const std::string& path);

    // Sorted by frequency, then name.
    std::vector<Bookmark> List() const;
    // Memory only: the caller saves.
    Result<Kept> Keep(Bookmark bookmark);
    // Each saves by itself; the bookmark comes back with the save's error.
    std::pair<Bookmark, MaybeError> Remove(std::string_view idOrName);
    std::pair<Bookmark, MaybeError> Move(std::string_view idOrName, uint64_t hz);
    Status Save() const;

    const std::string& path() const { return path_; }

    std::function<int64_t()> Now; // nanoseconds since the Unix epoch; absent: the system clock

private:
    Result<std::string> resolve(std::string_view idOrName, const char* verb) const;
    int64_t now() const;

    std::string path_;
    std::map<std::string, Bookmark> byID_;
};

} // namespace corvane::tools::bookmarks
