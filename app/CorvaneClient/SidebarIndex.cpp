/*
 * Builds a searchable list of bands, plan channels and bookmarks once, then answers queries by
 * scanning it in order. The constructor turns names and aliases into keys with searchForm and
 * fixes the order of the results; matches puts the query through the same searchForm, so both
 * sides compare in one form. Since the scan keeps the stored order, firstTarget can take the first
 * match that isn't disabled as the best one. Nothing changes after construction, so new bands,
 * bookmarks, ranges or a new tuned frequency need a new index.
 */
#include "CorvaneClient/SidebarIndex.hpp"

#include "CorvaneClient/TextCase.hpp"

#include <utf8proc.h>

#include <algorithm>

namespace corvane::app {

namespace {

// The length of a space separator or tab at the start (or, backwards, at the end), else 0.
bool isBlank(utf8proc_int32_t c) {
    return c == '\t' || utf8proc_category(c) == UTF8PROC_CATEGORY_ZS;
}

std::vector<std::string> keysOf(const std::string& name, const std::vector<std::string>& aliases) {
    std::vector<std::string> keys{SidebarIndex::searchForm(name)};
    for (const std::string& a : aliases) {
        keys.push_back(SidebarIndex::searchForm(a));
    }
    return keys;
}

// Both ends of a range count as inside: a range of 100 to 200 holds 100 and 200 but not 201.
bool contains(const SidebarIndex::Ranges& ranges, uint64_t hz) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [hz](const auto& r) { return r.min_hz() <= hz && hz <= r.max_hz(); });
}

} // namespace

// Walks by code point and remembers where the first non-blank starts and the last one ends, so
// blanks between words stay. For a space, a tab, "AIR band" and a space, begin is 2 and end is 10,
// which gives "air band".
std::string SidebarIndex::searchForm(std::string_view text) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    // Code point boundaries of the first and last characters that are not blanks.
    utf8proc_ssize_t at = 0;
    utf8proc_ssize_t begin = -1;
    utf8proc_ssize_t end = 0;
    while (at < size) {
        utf8proc_int32_t c = 0;
        const auto n = utf8proc_iterate(bytes + at, size - at, &c);
        const utf8proc_ssize_t step = n > 0 ? n : 1;
        // A malformed byte counts as a non-blank character one byte long, so the walk always moves
        // on and the byte is kept.
        if (n <= 0 || !isBlank(c)) {
            if (begin < 0) {
                begin = at;
            }
            end = at + step;
        }
        at += step;
    }
    if (begin < 0) {
        return {};
    }
    return lowerCased(text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

std::string SidebarMatch::id() const {
    return std::visit(
        [](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, SidebarRowKind::BandRow>) {
                return k.band.id();
            } else if constexpr (std::is_same_v<K, SidebarRowKind::BookmarkRow>) {
                return k.bookmark.ID;
            } else {
                return k.row.id() + "/" + k.channel.id();
            }
        },
        kind.value);
}

SidebarIndex::SidebarIndex(const std::vector<Band>& bands, const std::vector<Bookmark>& bookmarks,
                           std::optional<uint64_t> tunedHz, const Ranges& ranges) {
    const Band* tunedRow = tunedHz ? Bands::sidebarRow(*tunedHz, bands) : nullptr;
    // An empty list of ranges means no limit is known, so no entry is disabled.
    const bool limited = !ranges.empty();
    struct Built {
        Entry entry;
        std::optional<Band> row;
        bool isBand = false;
        uint64_t order = 0; // hz for bookmarks and channels, minHz for bands
        int rank = 0;       // a bookmark before a channel at one frequency
    };
    std::vector<Built> built;
    for (const Bookmark& b : bookmarks) {
        const Band* row = Bands::sidebarRow(b.Hz, bands);
        std::optional<Band> rowValue = row ? std::optional(*row) : std::nullopt;
        // A bookmark inside a band is disabled or not along with that band; its own frequency is
        // tested only when it lies outside every band.
        const bool disabled = limited && (row ? !Bands::tunable(*row, ranges) : !contains(ranges, b.Hz));
        SidebarMatch m{{SidebarRowKind::BookmarkRow{b, rowValue}},
                       disabled,
                       b.Hz,
                       b.Name,
                       row ? row->name : std::string("Other")};
        built.push_back({{std::move(m), {searchForm(b.Name)}}, rowValue, false, b.Hz, 0});
    }
    for (const Band& band : Bands::sidebar(bands)) {
        for (const PlanChannel& c : band.channels) {
            SidebarMatch m{{SidebarRowKind::ChannelRow{c, band}},
                           limited && !contains(ranges, c.hz),
                           c.hz,
                           c.name,
                           band.name};
            built.push_back({{std::move(m), keysOf(c.name, c.aliases)}, band, false, c.hz, 1});
        }
        SidebarMatch m{{SidebarRowKind::BandRow{band}},
                       limited && !Bands::tunable(band, ranges),
                       std::nullopt,
                       band.name,
                       band.name};
        built.push_back({{std::move(m), keysOf(band.name, band.aliases)}, band, true, band.minHz, 0});
    }
    const std::optional<Band> tuned = tunedRow ? std::optional(*tunedRow) : std::nullopt;
    std::vector<Built> first;
    std::vector<Built> rest;
    // Comparing optionals makes two empty ones equal, so when no row is tuned the bookmarks
    // outside every band form the first group.
    for (Built& b : built) {
        (b.row == tuned ? first : rest).push_back(std::move(b));
    }
    // Bookmarks and channels come before bands, each by rising frequency. A bookmark and a channel
    // both at 156800000 Hz tie on order, and rank 0 puts the bookmark ahead of the channel's 1.
    // Remaining ties keep the order they were built in, which is why the sort must be stable.
    const auto before = [](const Built& a, const Built& b) {
        if (a.isBand != b.isBand) {
            return !a.isBand;
        }
        if (a.order != b.order) {
            return a.order < b.order;
        }
        return !a.isBand && a.rank < b.rank;
    };
    for (std::vector<Built>* list : {&first, &rest}) {
        std::stable_sort(list->begin(), list->end(), before);
        for (Built& b : *list) {
            entries_.push_back(std::move(b.entry));
        }
    }
}

std::vector<SidebarMatch> SidebarIndex::matches(std::string_view query) const {
    const std::string q = searchForm(query);
    std::vector<SidebarMatch> out;
    // Every key starts with the empty string, so without this return a blank query would match all
    // entries.
    if (q.empty()) {
        return out;
    }
    for (const Entry& e : entries_) {
        // An entry is added once even when both its name and an alias match.
        if (std::any_of(e.keys.begin(), e.keys.end(),
                        [&](const std::string& k) { return k.starts_with(q); })) {
            out.push_back(e.match);
        }
    }
    return out;
}

std::optional<SidebarMatch> SidebarIndex::firstTarget(std::string_view query) const {
    for (SidebarMatch& m : matches(query)) {
        if (!m.disabled) {
            // The match is moved out of the temporary result of matches, which lives until the
            // loop ends, so entries_ stays untouched.
            return std::move(m);
        }
    }
    return std::nullopt;
}

} // namespace corvane::app
