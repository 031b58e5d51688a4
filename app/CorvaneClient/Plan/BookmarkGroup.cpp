/*
 * Gathers bookmarks that share a frequency into rows and picks the entry of a row whose tone is
 * being heard. grouped and both forms of at build through make, which refuses an empty list and
 * sorts by ID, so lead() has an entry to return. speaker and entry scan in that order, so the
 * lowest ID wins when several entries match.
 */
#include "CorvaneClient/Plan/BookmarkGroup.hpp"

#include "CorvaneClient/Plan/Tone.hpp"
#include "pkg/bookmarkfile/ToneText.hpp"

#include <algorithm>
#include <iterator>
#include <map>

namespace corvane::app {

bool toneMatches(const Bookmark& bookmark, const SubAudibleTone& heard) {
    // readTone goes first so that Tone::parse is given only text the reader accepts.
    if (bookmark.Tone.empty() || !tools::bookmarks::readTone(bookmark.Tone)) {
        return false;
    }
    return Tone::parse(bookmark.Tone).matches(heard);
}

std::optional<BookmarkGroup> BookmarkGroup::make(std::vector<Bookmark> entries) {
    if (entries.empty()) {
        return std::nullopt;
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.ID < b.ID; });
    return BookmarkGroup(std::move(entries));
}

std::vector<BookmarkGroup> BookmarkGroup::grouped(const std::vector<Bookmark>& bookmarks) {
    // The map walks in ascending frequency, so order records the first appearances. Bookmarks at
    // 146, 145, 146 MHz give the 146 row with two entries, then 145.
    std::map<uint64_t, std::vector<Bookmark>> byHz;
    std::vector<uint64_t> order;
    for (const auto& b : bookmarks) {
        auto& list = byHz[b.Hz];
        // A list is empty only when byHz[] has just created it, so each frequency enters order
        // once.
        if (list.empty()) {
            order.push_back(b.Hz);
        }
        list.push_back(b);
    }
    std::vector<BookmarkGroup> groups;
    groups.reserve(order.size());
    for (uint64_t hz : order) {
        // Dereferencing is sound because each list here got at least one bookmark.
        groups.push_back(*make(std::move(byHz[hz])));
    }
    return groups;
}

std::optional<BookmarkGroup> BookmarkGroup::at(uint64_t hz, const std::vector<Bookmark>& bookmarks) {
    std::vector<Bookmark> here;
    std::copy_if(bookmarks.begin(), bookmarks.end(), std::back_inserter(here),
                 [&](const auto& b) { return b.Hz == hz; });
    return make(std::move(here));
}

std::optional<BookmarkGroup> BookmarkGroup::at(uint64_t hz, const BookmarkStore& store) {
    return make(store.at(hz));
}

std::optional<std::string> BookmarkGroup::countWords() const {
    if (!isMerged()) {
        return std::nullopt;
    }
    return "+" + std::to_string(others());
}

std::string BookmarkGroup::words() const {
    const auto count = countWords();
    return count ? lead().Name + " " + *count : lead().Name;
}

std::optional<Bookmark> BookmarkGroup::speaker(const std::optional<SubAudibleTone>& heard) const {
    if (!heard) {
        return std::nullopt;
    }
    for (const auto& b : entries_) {
        if (toneMatches(b, *heard)) {
            return b;
        }
    }
    return std::nullopt;
}

// Unlike speaker, which returns a copy, this returns a reference into the group, which must
// outlive it.
const Bookmark& BookmarkGroup::entry(const std::optional<SubAudibleTone>& heard) const {
    if (heard) {
        for (const auto& b : entries_) {
            if (toneMatches(b, *heard)) {
                return b;
            }
        }
    }
    return lead();
}

} // namespace corvane::app
