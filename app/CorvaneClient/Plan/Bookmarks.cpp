/*
 * Keeps the bookmarks in memory, reads them from one file and writes them back. The map by id
 * holds the records; an ordered index of frequency, name and id answers lookups by frequency, and
 * a sorted list is built when first asked for. A change has to keep the three in step: it drops
 * the list, and it replaces the index entry when a frequency or name changes. load() must succeed
 * before a change or a save, and both load() and save() note the file's identity so that
 * changedSinceLoad() can compare it later.
 */
#include "CorvaneClient/Plan/Bookmarks.hpp"

#include "CorvaneClient/Link/Ulid.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "CorvaneClient/Text/TextCase.hpp"
#include "common/DataFile.hpp"
#include "pkg/bookmarkfile/Entry.hpp"
#include "pkg/bookmarkfile/FilePath.hpp"
#include "pkg/bookmarkfile/FileText.hpp"
#include "pkg/bookmarkfile/TagSet.hpp"
#include "pkg/bookmarkfile/ToneText.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

namespace corvane::app {

namespace {

using tools::bookmarks::trimWhiteSpace;

// This must order bookmarks just as the Place tuple does, field by field, since at() follows the
// index and list() follows this function. The id settles equal frequencies and names, so the order
// does not depend on the sort.
bool listOrder(const Bookmark& a, const Bookmark& b) {
    if (a.Hz != b.Hz) {
        return a.Hz < b.Hz;
    }
    if (a.Name != b.Name) {
        return a.Name < b.Name;
    }
    return a.ID < b.ID;
}

// A path without a slash is itself the file name; "/data/bookmarks.json" gives "bookmarks.json".
std::string fileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

BookmarkStore::BookmarkStore(std::string path) : path_(std::move(path)) {}

std::string BookmarkStore::defaultPath(const std::map<std::string, std::string>& environment) {
    // A variable missing from the map is reported as no value, while one set to nothing is passed
    // on as an empty string.
    return tools::bookmarks::ResolvePath([&](const std::string& key) -> std::optional<std::string> {
        const auto it = environment.find(key);
        return it == environment.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
}

std::map<std::string, Bookmark> BookmarkStore::decode(std::string_view bytes) {
    try {
        // Only a format error is turned into a BookmarkError; any other exception passes through
        // unchanged.
        return tools::bookmarks::decodeFile(bytes, tools::bookmarks::Strictness::strict);
    } catch (const tools::bookmarks::FileFormatError& e) {
        throw BookmarkError::malformed(e.what());
    }
}

std::vector<std::string> BookmarkStore::tagSet(const std::vector<std::string>& tags) {
    return tools::bookmarks::tagSet(tags);
}

std::optional<BookmarkStore::FileIdentity> BookmarkStore::identityOf(const std::string& path) {
    struct stat st {};
    // Any failure of stat gives no identity, not just a missing file.
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    // Seconds and nanoseconds are joined into one count: 2 s and 5 ns become 2000000005.
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        static_cast<uint64_t>(st.st_size),
                        static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

void BookmarkStore::load() {
    // Cleared first, so that if the read or the decoding throws, the store stays unloaded and
    // requireLoaded() refuses changes and saves.
    loaded_ = false;
    forgetList();
    // Taken before the read: a file replaced in between then reads as changed, never the reverse.
    const auto identity = identityOf(path_);
    const auto data = common::readFileIfExists(path_);
    if (!data) {
        bookmarks_.clear();
        places_.clear();
        // No identity is what identityOf() gives for a missing file, so the store counts as
        // unchanged until a file appears.
        identity_.reset();
        loaded_ = true;
        return;
    }
    // Decoded into a local first: if this throws, the earlier bookmarks and their index are still
    // whole and still match each other.
    auto decoded = decode(*data);
    bookmarks_ = std::move(decoded);
    reindex();
    identity_ = identity;
    loaded_ = true;
}

void BookmarkStore::save() {
    requireLoaded();
    // The temporary's name starts with a dot and the file's own name, as in ".bookmarks.json.". If
    // the write throws, the old identity is kept.
    common::writeFileAtomic(path_, "." + fileNameOf(path_) + ".", encoded());
    // Replacing the file gives it a new inode and time, so without this the store's own save would
    // look like another program's change.
    identity_ = identityOf(path_);
}

std::string BookmarkStore::encoded() const {
    return tools::bookmarks::encodeFile(bookmarks_);
}

bool BookmarkStore::changedSinceLoad() const {
    // Two absent identities are equal, so a file missing then and now is no change.
    return identityOf(path_) != identity_;
}

const std::vector<Bookmark>& BookmarkStore::list() const {
    if (!listed_) {
        auto out = std::make_shared<std::vector<Bookmark>>();
        out->reserve(bookmarks_.size());
        for (const auto& [id, b] : bookmarks_) {
            out->push_back(b);
        }
        std::sort(out->begin(), out->end(), listOrder);
        // forgetList() drops only this store's pointer; a copy of the store that shares the vector
        // keeps its list.
        listed_ = std::move(out);
    }
    return *listed_;
}

std::vector<Bookmark> BookmarkStore::at(uint64_t hz) const {
    std::vector<Bookmark> out;
    // Empty strings sort before any name or id, so the search lands on the first place at hz. With
    // places at 100, 100 and 120, at(100) takes the first two and stops at the third.
    for (auto it = places_.lower_bound(Place{hz, std::string(), std::string()});
         it != places_.end() && std::get<0>(*it) == hz; ++it) {
        out.push_back(bookmarks_.at(std::get<2>(*it)));
    }
    return out;
}

std::optional<Bookmark> BookmarkStore::nearest(uint64_t hz) const {
    const Bookmark* best = nullptr;
    uint64_t bestDistance = 0;
    for (const auto& [id, b] : bookmarks_) {
        // The smaller is taken from the larger because the unsigned difference would wrap the
        // other way round.
        const uint64_t d = b.Hz > hz ? b.Hz - hz : hz - b.Hz;
        // For 100, bookmarks at 90 and 110 are both 10 away; 90 comes first in list order and
        // wins. The map runs by id, so the tie has to be settled here.
        if (best == nullptr || d < bestDistance || (d == bestDistance && listOrder(b, *best))) {
            best = &b;
            bestDistance = d;
        }
    }
    return best == nullptr ? std::nullopt : std::optional<Bookmark>(*best);
}

void BookmarkStore::reindex() {
    places_.clear();
    for (const auto& [id, b] : bookmarks_) {
        places_.insert(placeOf(b));
    }
}

void BookmarkStore::requireLoaded() const {
    if (!loaded_) {
        throw BookmarkError::notLoaded(path_);
    }
}

// Finds a bookmark for changing in place and throws on an unknown id before the list is dropped.
// The caller must replace the index entry itself if it changes the frequency or the name.
Bookmark& BookmarkStore::existing(const std::string& id) {
    const auto it = bookmarks_.find(id);
    if (it == bookmarks_.end()) {
        throw BookmarkError::noSuchBookmark(id);
    }
    // The caller changes it.
    forgetList();
    return it->second;
}

int64_t BookmarkStore::now() const {
    if (now_) {
        return now_();
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Bookmark BookmarkStore::add(std::string_view name, uint64_t hz, v1::DemodMode mode, uint32_t bandwidthHz) {
    requireLoaded();
    // Held as the file will hold it (invalid UTF-8 replaced), so a reload gives the same bookmark.
    const std::string trimmed = tools::bookmarks::fileText(trimWhiteSpace(name));
    if (trimmed.empty()) {
        throw BookmarkError::emptyName();
    }
    if (mode == v1::DEMOD_MODE_UNSPECIFIED) {
        throw BookmarkError::unspecifiedMode();
    }
    const int64_t t = now();
    forgetList();
    // Of several with this name and frequency, the first by id.
    if (const auto at = places_.lower_bound(Place{hz, trimmed, std::string()});
        at != places_.end() && std::get<0>(*at) == hz && std::get<1>(*at) == trimmed) {
        Bookmark& b = bookmarks_.at(std::get<2>(*at));
        // Frequency and name are the same as before, so the index entry stays valid and is left
        // alone.
        b.Mode = DemodMode::wireName(mode);
        b.BandwidthHz = bandwidthHz;
        b.UpdatedNs = t;
        return b;
    }
    Bookmark b;
    // The id is made from the same moment as UpdatedNs, so a clock set with setClock() governs
    // both.
    const std::chrono::system_clock::time_point at{
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(t))};
    b.ID = ULID::make(at).string("bm_");
    b.Name = trimmed;
    b.Hz = hz;
    b.Mode = DemodMode::wireName(mode);
    b.BandwidthHz = bandwidthHz;
    b.UpdatedNs = t;
    auto [slot, fresh] = bookmarks_.try_emplace(b.ID);
    if (!fresh) {
        // If the new id is already taken, its old bookmark is about to be overwritten. Its place
        // must go first, or at() would find the new bookmark under the old frequency.
        places_.erase(placeOf(slot->second));
    }
    // The place is taken from b before the move below empties its strings.
    places_.insert(placeOf(b));
    slot->second = std::move(b);
    return slot->second;
}

Bookmark BookmarkStore::renameBookmark(const std::string& id, std::string_view name) {
    requireLoaded();
    const std::string trimmed = tools::bookmarks::fileText(trimWhiteSpace(name));
    if (trimmed.empty()) {
        throw BookmarkError::emptyName();
    }
    Bookmark& b = existing(id);
    // placeOf() builds the key from the current fields, so the old entry has to be erased before
    // the name changes; afterwards it could no longer be found.
    places_.erase(placeOf(b));
    b.Name = trimmed;
    places_.insert(placeOf(b));
    b.UpdatedNs = now();
    return b;
}

Bookmark BookmarkStore::updateBookmark(const std::string& id, std::optional<uint64_t> hz, v1::DemodMode mode,
                                       uint32_t bandwidthHz) {
    requireLoaded();
    if (mode == v1::DEMOD_MODE_UNSPECIFIED) {
        throw BookmarkError::unspecifiedMode();
    }
    Bookmark& b = existing(id);
    if (hz) {
        places_.erase(placeOf(b));
        b.Hz = *hz;
        places_.insert(placeOf(b));
    }
    b.Mode = DemodMode::wireName(mode);
    b.BandwidthHz = bandwidthHz;
    b.UpdatedNs = now();
    return b;
}

// Changes only the fields that are given: an absent value leaves the field alone, while an empty
// string is stored and so clears it. The tone is checked before the bookmark is looked up, so a
// refused tone changes nothing. UpdatedNs is set even when no field was given.
Bookmark BookmarkStore::edit(const std::string& id, const std::optional<std::string>& tone,
                             const std::optional<std::string>& note, const std::vector<std::string>& addTags,
                             const std::optional<std::string>& duplex, std::optional<int64_t> offsetHz) {
    requireLoaded();
    if (tone && !tone->empty() && !tools::bookmarks::readTone(*tone)) {
        throw BookmarkError::invalidTone(tools::bookmarks::kToneRule);
    }
    Bookmark& b = existing(id);
    if (tone) {
        b.Tone = *tone;
    }
    if (note) {
        b.Note = tools::bookmarks::fileText(*note);
    }
    if (!addTags.empty()) {
        // Tags are only ever added here: the old ones go in first, and the joined list passes
        // through tagSet().
        std::vector<std::string> tags = b.Tags;
        for (const auto& tag : addTags) {
            tags.push_back(tools::bookmarks::fileText(tag));
        }
        b.Tags = tagSet(tags);
    }
    if (duplex) {
        b.Duplex = tools::bookmarks::fileText(*duplex);
    }
    if (offsetHz) {
        b.OffsetHz = *offsetHz;
    }
    b.UpdatedNs = now();
    return b;
}

Bookmark BookmarkStore::setTone(const std::string& id, const std::string& tone) {
    return edit(id, tone, std::nullopt, {}, std::nullopt, std::nullopt);
}

Bookmark BookmarkStore::setNote(const std::string& id, const std::string& note) {
    return edit(id, std::nullopt, note, {}, std::nullopt, std::nullopt);
}

Bookmark BookmarkStore::addTags(const std::string& id, const std::vector<std::string>& tags) {
    return edit(id, std::nullopt, std::nullopt, tags, std::nullopt, std::nullopt);
}

Bookmark BookmarkStore::setDuplex(const std::string& id, const std::optional<std::string>& duplex,
                                  std::optional<int64_t> offsetHz) {
    return edit(id, std::nullopt, std::nullopt, {}, duplex, offsetHz);
}

Bookmark BookmarkStore::remove(std::string_view idOrName) {
    requireLoaded();
    const std::string text(trimWhiteSpace(idOrName));
    // The id may be a reference into the very bookmark being removed, so it is read only by the
    // find, before the move. The place is erased before the move too, since it is built from the
    // bookmark's fields.
    auto take = [&](const std::string& id) {
        forgetList();
        const auto it = bookmarks_.find(id);
        places_.erase(placeOf(it->second));
        Bookmark removed = std::move(it->second);
        bookmarks_.erase(it);
        return removed;
    };
    if (bookmarks_.count(text) != 0) {
        return take(text);
    }
    std::vector<const Bookmark*> matches;
    for (const auto& [id, b] : bookmarks_) {
        if (b.Name == text) {
            matches.push_back(&b);
        }
    }
    // Letter case is ignored only when no name matches exactly. With "Tower" and "tower" stored,
    // "Tower" removes the first, while "TOWER" matches both and is refused with both as
    // candidates.
    if (matches.empty()) {
        const std::string key = lowerCased(text);
        for (const auto& [id, b] : bookmarks_) {
            if (lowerCased(b.Name) == key) {
                matches.push_back(&b);
            }
        }
    }
    if (matches.size() == 1) {
        return take(matches.front()->ID);
    }
    // Reached with no match or with several; with none the candidate list is empty. Each candidate
    // shows its id, which a second call can use to pick one.
    std::vector<std::string> candidates;
    for (const Bookmark* b : matches) {
        candidates.push_back(b->Name + " (" + b->ID + ")");
    }
    std::sort(candidates.begin(), candidates.end());
    throw BookmarkError::noSuchBookmark(std::string(idOrName), std::move(candidates));
}

} // namespace corvane::app
