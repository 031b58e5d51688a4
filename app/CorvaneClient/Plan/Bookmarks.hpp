#pragma once

#include "CorvaneClient/Plan/BookmarkError.hpp"
#include "pkg/bookmarkfile/Bookmark.hpp"

#include <corvane/v1/common.pb.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace corvane::app {

namespace v1 = corvane::v1;

// The bookmark record both programs keep in bookmarks.json, written byte for byte alike.
using Bookmark = tools::bookmarks::Bookmark;

// The app's copy of bookmarks.json: a plain value on the main thread. Changes alter memory only and
// need a successful load; the caller saves. A failed load keeps the last good contents and refuses
// every change and save, so a damaged file is never overwritten.
class BookmarkStore {
public:
    static constexpr const char* pathEnv = "CORVANE_BOOKMARKS";
    using Clock = std::function<int64_t()>; // nanoseconds since 1970

    explicit BookmarkStore(std::string path);

    // CORVANE_BOOKMARKS when not empty, else the XDG data file.
    static std::string defaultPath(const std::map<std::string, std::string>& environment);
    // The file's bytes to bookmarks by id, strictly; malformed with the reader's words.
    static std::map<std::string, Bookmark> decode(std::string_view bytes);
    static std::vector<std::string> tagSet(const std::vector<std::string>& tags);

    // A missing file is an empty store. A file that cannot be read throws std::system_error; one that
    // does not decode throws malformed.
    void load();
    // Replaces the file whole (a fresh 0600 temporary, fsync, rename, directory fsync).
    void save();
    std::string encoded() const;
    // The file at path is no longer the one last loaded or saved (device, inode, size or
    // modification time differ, or it appeared or went): reload before a change, or another program's save is
    // lost.
    bool changedSinceLoad() const;

    const std::string& path() const { return path_; }
    const std::map<std::string, Bookmark>& bookmarks() const { return bookmarks_; }
    bool loaded() const { return loaded_; }
    void setClock(Clock now) { now_ = std::move(now); }

    // By frequency, then name, then id. Sorted on the first read after a change and shared by the
    // store's copies; the reference holds until this store next changes.
    const std::vector<Bookmark>& list() const;
    // The bookmarks exactly at hz, in list order, found through the index rather than a scan.
    std::vector<Bookmark> at(uint64_t hz) const;
    // Of equally near ones the first in list order.
    std::optional<Bookmark> nearest(uint64_t hz) const;

    // A bookmark of the same trimmed name and frequency is updated (its tone, note, tags kept);
    // otherwise a new one with a fresh "bm_" id.
    Bookmark add(std::string_view name, uint64_t hz, v1::DemodMode mode, uint32_t bandwidthHz);
    Bookmark renameBookmark(const std::string& id, std::string_view name);
    Bookmark updateBookmark(const std::string& id, std::optional<uint64_t> hz, v1::DemodMode mode,
                            uint32_t bandwidthHz);
    Bookmark edit(const std::string& id, const std::optional<std::string>& tone,
                  const std::optional<std::string>& note, const std::vector<std::string>& addTags,
                  const std::optional<std::string>& duplex, std::optional<int64_t> offsetHz);
    Bookmark setTone(const std::string& id, const std::string& tone);
    Bookmark setNote(const std::string& id, const std::string& note);
    Bookmark addTags(const std::string& id, const std::vector<std::string>& tags);
    Bookmark setDuplex(const std::string& id, const std::optional<std::string>& duplex,
                       std::optional<int64_t> offsetHz);
    // By id, else by exact name, else by name in any letter case; anything else names the candidates.
    Bookmark remove(std::string_view idOrName);

private:
    struct FileIdentity {
        uint64_t device = 0, inode = 0, size = 0;
        int64_t modifiedNs = 0;
        friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    };
    static std::optional<FileIdentity> identityOf(const std::string& path);

    // Frequency, name and id of every bookmark in list order: add() and at() find theirs without a scan.
    using Place = std::tuple<uint64_t, std::string, std::string>;
    static Place placeOf(const Bookmark& b) { return {b.Hz, b.Name, b.ID}; }
    void reindex();
    // Every change drops the sorted list; the next list() sorts again.
    void forgetList() { listed_.reset(); }

    void requireLoaded() const;
    Bookmark& existing(const std::string& id);
    int64_t now() const;

    std::string path_;
    std::map<std::string, Bookmark> bookmarks_;
    std::set<Place> places_;
    // Filled lazily by a const read: the store lives on the main thread alone.
    mutable std::shared_ptr<const std::vector<Bookmark>> listed_;
    bool loaded_ = false;
    Clock now_;
    std::optional<FileIdentity> identity_;
};

} // namespace corvane::app
