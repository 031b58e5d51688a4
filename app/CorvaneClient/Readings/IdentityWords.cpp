/*
 * Builds the texts that identify what is tuned, and one distinct identifier per bookmark entry.
 * Every function works from its arguments alone, and nothing is kept between calls. For the texts,
 * missing input gives a fixed phrase or a single blank. The identifiers depend on the order of the
 * entries, because an earlier entry claims the lower number.
 */
#include "CorvaneClient/Readings/IdentityWords.hpp"

#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "CorvaneClient/Readings/FrequencyEntry.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "CorvaneClient/Text/Frequency.hpp"
#include "CorvaneClient/Text/ViewIdentifier.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace corvane::app {

namespace {

const std::string dot = " \u00B7 ";

} // namespace

std::string IdentityWords::title(const std::optional<std::string>& bookmarkName,
                                 const std::optional<std::string>& bandName, std::optional<uint64_t> hz) {
    // Presence decides, not content: a bookmark with an empty name still wins over the band.
    if (bookmarkName) {
        return *bookmarkName;
    }
    if (bandName) {
        return *bandName;
    }
    if (!hz) {
        return noChannel;
    }
    return BookmarkNaming::frequencyWords(*hz);
}

std::string IdentityWords::detail(std::optional<uint64_t> hz, const corvane::v1::Channel* channel,
                                  bool bookmarked) {
    if (!hz || channel == nullptr) {
        return pickSomething;
    }
    std::string text = FrequencyEntry::exactWords(*hz) + dot + DemodMode::word(channel->mode()) + " " +
                       Frequency::width(channel->bandwidth_hz());
    if (bookmarked) {
        text += dot + "bookmarked";
    }
    return text;
}

std::string IdentityWords::tags(const std::vector<std::string>& tags) {
    if (tags.empty()) {
        return " ";
    }
    std::string text;
    for (const auto& t : tags) {
        text += (text.empty() ? "" : dot) + t;
    }
    return text;
}

std::string IdentityWords::heard(bool showsHeard, bool onAir, const std::optional<SubAudibleTone>& tone) {
    if (!showsHeard || !tone) {
        return " ";
    }
    return std::string(onAir ? "on air " : "heard ") + tone->words();
}

std::vector<std::string> IdentityWords::entryIdentifiers(const std::vector<Bookmark>& entries) {
    std::vector<std::string> ids;
    std::map<std::string, size_t> seen;
    std::set<std::string> taken;
    for (const auto& b : entries) {
        const std::string slug = ViewIdentifier::slug(b.Name);
        // A reference into the map, so numbers skipped by the loop below stay counted for the next
        // entry with this slug. With slugs repeater, repeater-2 and repeater in that order, the
        // third starts at count 1, finds repeater-2 taken, goes on to count 2 and becomes
        // repeater-3.
        size_t& earlier = seen[slug];
        std::string id = ViewIdentifier::numbered(slug, earlier);
        // A name that reads like a numbered one ("Repeater 2") takes the next number instead.
        while (taken.count(id) != 0) {
            id = ViewIdentifier::numbered(slug, ++earlier);
        }
        ++earlier;
        taken.insert(id);
        ids.push_back("inspector.entry." + id);
    }
    return ids;
}

} // namespace corvane::app
