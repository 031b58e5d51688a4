#pragma once

#include "CorvaneClient/Plan/Bookmarks.hpp"
#include "CorvaneClient/Plan/SubAudibleTone.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// Whether the bookmark's own tone is the heard one; a tone the reader refuses matches nothing.
bool toneMatches(const Bookmark& bookmark, const SubAudibleTone& heard);

// The bookmarks of one frequency as one row, oldest (lowest id) first; never empty.
class BookmarkGroup {
public:
    // None for an empty list. The caller gives bookmarks of one frequency.
    static std::optional<BookmarkGroup> make(std::vector<Bookmark> entries);
    // One group per distinct frequency, in the order the frequencies first appear.
    static std::vector<BookmarkGroup> grouped(const std::vector<Bookmark>& bookmarks);
    // The group of the bookmarks exactly at hz.
    static std::optional<BookmarkGroup> at(uint64_t hz, const std::vector<Bookmark>& bookmarks);
    static std::optional<BookmarkGroup> at(uint64_t hz, const BookmarkStore& store);

    const std::vector<Bookmark>& entries() const { return entries_; }
    const Bookmark& lead() const { return entries_.front(); }
    uint64_t hz() const { return lead().Hz; }
    const std::string& id() const { return lead().ID; }
    size_t others() const { return entries_.size() - 1; }
    bool isMerged() const { return entries_.size() > 1; }
    // "+2" for three bookmarks; none for one.
    std::optional<std::string> countWords() const;
    std::string words() const;

    // The first entry whose tone the heard one is.
    std::optional<Bookmark> speaker(const std::optional<SubAudibleTone>& heard) const;
    // The speaker, else the lead.
    const Bookmark& entry(const std::optional<SubAudibleTone>& heard) const;

    friend bool operator==(const BookmarkGroup&, const BookmarkGroup&) = default;

private:
    explicit BookmarkGroup(std::vector<Bookmark> entries) : entries_(std::move(entries)) {}
    std::vector<Bookmark> entries_;
};

} // namespace corvane::app
