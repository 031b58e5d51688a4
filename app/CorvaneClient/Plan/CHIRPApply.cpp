/*
 * Writes parsed memories into the bookmark store and words the outcome. Each row goes through
 * add(), which sets name, frequency and mode, and then through edit(), which fills in tone, note,
 * tags and duplex. A row that cannot be written is listed as skipped and the import goes on.
 * Nothing is saved here: the changes are in the store's memory until the caller saves them.
 */
#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "CorvaneClient/Plan/CHIRP.hpp"
#include "pkg/bookmarkfile/TagSet.hpp"
#include "pkg/bookmarkfile/ToneText.hpp"

#include <algorithm>
#include <set>

namespace corvane::app {

namespace {

// Turns an empty string or a zero into no value, which edit() takes as leave alone. A refreshed
// bookmark therefore keeps its old note when the file's comment is blank.
template <class T> std::optional<T> unlessEmpty(const T& value) {
    return value == T() ? std::nullopt : std::optional<T>(value);
}

} // namespace

CHIRP::Result CHIRP::apply(const std::vector<Row>& rows, BookmarkStore& store, std::string_view tag) {
    // Checked up front, so an unloaded store is refused even when there are no rows.
    if (!store.loaded()) {
        throw BookmarkError::notLoaded(store.path());
    }
    Result result;
    std::vector<std::string> tags;
    if (!tag.empty()) {
        tags.emplace_back(tag);
    }
    for (const Row& row : rows) {
        std::string name(tools::bookmarks::trimWhiteSpace(row.name));
        if (name.empty()) {
            // A nameless memory gets the same name on each import with the same bands, so a repeat
            // finds its bookmark again instead of adding another.
            name = BookmarkNaming::name(row.hz, Bands::builtIn());
        }
        // Recorded before the checks below, so a row that ends up skipped still reports its
        // warnings.
        for (const std::string& warning : row.warnings) {
            result.warnings.push_back(Skipped{row.line, warning});
        }
        // Checked before add(), because edit() would refuse the tone only after the bookmark had
        // been written.
        if (!row.tone.empty() && !tools::bookmarks::readTone(row.tone).has_value()) {
            result.skipped.push_back(Skipped{row.line, tools::bookmarks::kToneRule});
            continue;
        }
        Bookmark written;
        const size_t before = store.bookmarks().size();
        try {
            written = store.add(name, row.hz, row.mode, row.bandwidthHz);
        } catch (const BookmarkError& e) {
            if (e.kind() == BookmarkError::Kind::emptyName) {
                result.skipped.push_back(Skipped{row.line, "a bookmark needs a name"});
                continue;
            }
            if (e.kind() == BookmarkError::Kind::unspecifiedMode) {
                result.skipped.push_back(Skipped{row.line, "a bookmark needs a mode"});
                continue;
            }
            throw;
        }
        // add() refreshes the bookmark of this name and frequency, or makes one.
        const bool update = store.bookmarks().size() == before;
        Bookmark done = store.edit(written.ID, unlessEmpty(row.tone), unlessEmpty(row.note), tags,
                                   unlessEmpty(row.duplex), unlessEmpty(row.offsetHz));
        (update ? result.updated : result.added).push_back(std::move(done));
    }
    return result;
}

std::vector<CHIRP::Skipped> CHIRP::skippedInOrder(std::vector<Skipped> parsed,
                                                  const std::vector<Skipped>& applied) {
    parsed.insert(parsed.end(), applied.begin(), applied.end());
    std::stable_sort(parsed.begin(), parsed.end(),
                     [](const Skipped& a, const Skipped& b) { return a.line < b.line; });
    return parsed;
}

std::string CHIRP::summary(const Result& result, std::string_view file) {
    // Three added, two updated and one skipped read "Imported 5 from memories.csv: 3 added, 2
    // updated, 1 skipped". Lines that parse() skipped count only if the caller has put them into
    // result.skipped.
    return "Imported " + std::to_string(result.added.size() + result.updated.size()) + " from " +
           std::string(file) + ": " + std::to_string(result.added.size()) + " added, " +
           std::to_string(result.updated.size()) + " updated, " + std::to_string(result.skipped.size()) +
           " skipped";
}

std::string CHIRP::refusalWords(std::string_view file) {
    return std::string(file) + " has no Frequency column; is it a CHIRP CSV export?";
}

} // namespace corvane::app
