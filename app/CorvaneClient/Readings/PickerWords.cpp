/*
 * Builds the picker's texts from band-plan channels, leaving number formats to FrequencyEntry and
 * BookmarkNaming, and gives each row an identifier made from its slug.
 */
#include "CorvaneClient/Readings/PickerWords.hpp"

#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "CorvaneClient/Readings/FrequencyEntry.hpp"
#include "CorvaneClient/Text/ViewIdentifier.hpp"

#include <map>

namespace corvane::app {

std::string PickerWords::placeholder(const Band& band) {
    return "Filter " + band.name + " channels";
}

std::string PickerWords::noMatch(const std::string& query) {
    return "No channel matches “" + query + "”.";
}

std::string PickerWords::frequency(const PlanChannel& channel) {
    return FrequencyEntry::fieldParts(channel.hz).major;
}

std::string PickerWords::tooltip(const PlanChannel& channel) {
    std::string words = BookmarkNaming::frequencyWords(channel.hz);
    if (!channel.note.empty()) {
        words += " · " + channel.note;
    }
    return words;
}

std::vector<std::string> PickerWords::rowIDs(const std::vector<PlanChannel>& rows) {
    std::map<std::string, size_t> seen;
    std::vector<std::string> ids;
    ids.reserve(rows.size());
    for (const PlanChannel& c : rows) {
        const std::string slug = ViewIdentifier::slug(c.id());
        // seen[slug] starts at 0 and is passed before it goes up, so numbered gets how many
        // earlier rows had this slug: 0 for the first, 1 for the second. The numbers follow row
        // order, so swapping two rows with equal slugs swaps their identifiers.
        ids.push_back("planpicker.row." + ViewIdentifier::numbered(slug, seen[slug]++));
    }
    return ids;
}

} // namespace corvane::app
