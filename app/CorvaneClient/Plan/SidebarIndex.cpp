#include "CorvaneClient/Plan/SidebarIndex.hpp"

#include "CorvaneClient/Text/TextCase.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <tuple>

namespace corvane::app {

namespace {

// The length of a space separator or tab at the start (or, backwards, at the end), else 0.
bool isBlank(utf8proc_int32_t c) {
    return c == '\t' || utf8proc_category(c) == UTF8PROC_CATEGORY_ZS;
}

bool contains(const SidebarIndex::Ranges& ranges, uint64_t hz) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [hz](const auto& r) { return r.min_hz() <= hz && hz <= r.max_hz(); });
}

} // namespace

std::string SidebarIndex::searchForm(std::string_view text) {
    // Most names are ASCII, where the only blanks are space and tab and lowering is A-Z alone.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        const auto blank = [](char c) { return c == ' ' || c == '\t'; };
        size_t begin = 0;
        size_t end = text.size();
        while (begin < end && blank(text[begin])) {
            ++begin;
        }
        while (end > begin && blank(text[end - 1])) {
            --end;
        }
        std::string out(text.substr(begin, end - begin));
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    }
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

bool sameBand(const SharedBand& a, const SharedBand& b) {
    return a == b || (a && b && *a == *b);
}

std::string SidebarMatch::id() const {
    return std::visit(
        [](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, SidebarRowKind::BandRow>) {
                return k.band->id();
            } else if constexpr (std::is_same_v<K, SidebarRowKind::BookmarkRow>) {
                return k.bookmark.ID;
            } else {
                return k.row->id() + "/" + k.channel.id();
            }
        },
        kind.value);
}

SidebarIndex::SidebarIndex(const std::vector<Band>& bands, const std::vector<Bookmark>& bookmarks,
                           std::optional<uint64_t> tunedHz, const Ranges& ranges) {
    const Band* tunedRow = tunedHz ? Bands::sidebarRow(*tunedHz, bands) : nullptr;
    const bool limited = !ranges.empty();
    // Per band of the plan, made when a result first sits in it: its group, the one copy its
    // results share, whether it is the tuned row (by value: an equal band elsewhere in the plan is
    // that row too) and whether the radio reaches it.
    struct Row {
        const Band* group = nullptr;
        bool grouped = false;
        SharedBand band;
        bool tuned = false;
        bool tunable = true;
    };
    std::vector<Row> rows(bands.size());
    const auto rowOf = [&](const Band* b) -> const Row& {
        Row& r = rows[static_cast<size_t>(b - bands.data())];
        if (!r.band) {
            r.band = std::make_shared<const Band>(*b);
            r.tuned = tunedRow != nullptr && (b == tunedRow || *b == *tunedRow);
            r.tunable = !limited || Bands::tunable(*b, ranges);
        }
        return r;
    };
    // Bands::sidebarRow, with each holder's group looked up once rather than per bookmark.
    const auto sidebarRow = [&](uint64_t hz) -> const Band* {
        const Band* holder = Bands::band(hz, bands);
        if (holder == nullptr) {
            return nullptr;
        }
        Row& r = rows[static_cast<size_t>(holder - bands.data())];
        if (!r.grouped) {
            r.group = Bands::group(*holder, bands);
            r.grouped = true;
        }
        return r.group != nullptr ? r.group : holder;
    };

    // What each entry stands for, in build order: the bookmarks, then per sidebar band its channels
    // and itself (no channel).
    struct Source {
        const Bookmark* bookmark = nullptr;
        const Row* row = nullptr; // none for a bookmark outside every band
        const PlanChannel* channel = nullptr;
    };
    // Where an entry goes: the tuned row's first, then non-bands before bands (part), by frequency or
    // a band by its lower edge (order), then a bookmark before a channel at one frequency and
    // otherwise build order (tie).
    struct Place {
        uint32_t part;
        uint64_t order; // hz for bookmarks and channels, minHz for bands
        uint64_t tie;   // rank (0 for a bookmark or band, 1 for a channel) above the build index
        uint32_t built() const { return static_cast<uint32_t>(tie); }
        bool operator<(const Place& o) const {
            if (part != o.part) {
                return part < o.part;
            }
            return order != o.order ? order < o.order : tie < o.tie;
        }
    };
    std::vector<Source> sources;
    std::vector<Place> places;
    const auto add = [&](Source source, bool tuned, bool isBand, uint64_t order, int rank) {
        places.push_back({(tuned ? 0u : 2u) + (isBand ? 1u : 0u), order,
                          (static_cast<uint64_t>(rank) << 32) | static_cast<uint64_t>(sources.size())});
        sources.push_back(source);
    };
    const std::vector<const Band*> sidebar = Bands::sidebarBands(bands);
    size_t count = bookmarks.size() + sidebar.size();
    for (const Band* band : sidebar) {
        count += band->channels.size();
    }
    sources.reserve(count);
    places.reserve(count);
    for (const Bookmark& b : bookmarks) {
        const Band* in = sidebarRow(b.Hz);
        const Row* row = in ? &rowOf(in) : nullptr;
        add({&b, row, nullptr}, row ? row->tuned : tunedRow == nullptr, false, b.Hz, 0);
    }
    for (const Band* band : sidebar) {
        const Row& row = rowOf(band);
        for (const PlanChannel& c : band->channels) {
            add({nullptr, &row, &c}, row.tuned, false, c.hz, 1);
        }
        add({nullptr, &row, nullptr}, row.tuned, true, band->minHz, 0);
    }
    // Bookmarks come by frequency and each band's channels mostly so: a merge sort runs through
    // such sorted stretches, where introsort's pivots can fall to its heap sort.
    std::stable_sort(places.begin(), places.end());

    // Each entry made once, where it belongs.
    entries_.reserve(count);
    const auto keys = [this](const std::string& name, const std::vector<std::string>& aliases) {
        const auto first = static_cast<uint32_t>(keys_.size());
        keys_.push_back(searchForm(name));
        for (const std::string& a : aliases) {
            keys_.push_back(searchForm(a));
        }
        return std::pair{first, static_cast<uint32_t>(keys_.size())};
    };
    for (const Place& p : places) {
        const Source& s = sources[p.built()];
        // Filled where it lies: a match is costly to move (a bookmark is a dozen members).
        Entry& e = entries_.emplace_back();
        SidebarMatch& m = e.match;
        if (s.bookmark != nullptr) {
            const Bookmark& b = *s.bookmark;
            m.kind.value.emplace<SidebarRowKind::BookmarkRow>(b, s.row ? s.row->band : nullptr);
            m.disabled = limited && (s.row ? !s.row->tunable : !contains(ranges, b.Hz));
            m.hz = b.Hz;
            m.label = b.Name;
            m.rowName = s.row ? s.row->band->name : std::string("Other");
            std::tie(e.firstKey, e.lastKey) = keys(b.Name, {});
        } else if (s.channel != nullptr) {
            const PlanChannel& c = *s.channel;
            m.kind.value.emplace<SidebarRowKind::ChannelRow>(c, s.row->band);
            m.disabled = limited && !contains(ranges, c.hz);
            m.hz = c.hz;
            m.label = c.name;
            m.rowName = s.row->band->name;
            std::tie(e.firstKey, e.lastKey) = keys(c.name, c.aliases);
        } else {
            m.kind.value.emplace<SidebarRowKind::BandRow>(s.row->band);
            m.disabled = !s.row->tunable;
            m.label = s.row->band->name;
            m.rowName = s.row->band->name;
            std::tie(e.firstKey, e.lastKey) = keys(m.label, s.row->band->aliases);
        }
    }
}

std::vector<SidebarMatch> SidebarIndex::matches(std::string_view query) const {
    const std::string q = searchForm(query);
    std::vector<SidebarMatch> out;
    if (q.empty()) {
        return out;
    }
    std::vector<const Entry*> found;
    for (const Entry& e : entries_) {
        if (std::any_of(keys_.begin() + e.firstKey, keys_.begin() + e.lastKey,
                        [&](const std::string& k) { return k.starts_with(q); })) {
            found.push_back(&e);
        }
    }
    out.reserve(found.size());
    for (const Entry* e : found) {
        out.push_back(e->match);
    }
    return out;
}

std::optional<SidebarMatch> SidebarIndex::firstTarget(std::string_view query) const {
    for (SidebarMatch& m : matches(query)) {
        if (!m.disabled) {
            return std::move(m);
        }
    }
    return std::nullopt;
}

} // namespace corvane::app
