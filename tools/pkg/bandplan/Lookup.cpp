/*
 * Turns typed words and frequencies into bands, channels, modes and bandwidths by scanning the
 * built-in tables in order. Typed text is first reduced to a key, and ResolveBand wants an exact
 * match on it; nearestBandNames merely supplies the suggestions in its error text. The frequency
 * side rests on BandFor, which DefaultMode, BandwidthFor and ResolveMode call, with sidebandFor
 * filling in where a band names no mode. No state is kept here, so the calls need no order, but
 * the order of the table rows decides which of several matches wins.
 */
#include "pkg/bandplan/Lookup.hpp"

#include "pkg/bandplan/BandTable.hpp"
#include "pkg/corvane/Modes.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <algorithm>
#include <set>

namespace corvane::tools::bandplan {

namespace {

// Decodes UTF-8 so that editDistance counts characters, not bytes. A byte that starts no sequence,
// or a sequence cut short by the end of the text, counts as one code point of one byte, so the
// loop moves forward on any input.
std::u32string codePoints(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (i + len > s.size()) {
            len = 1;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. For "é" (C3 A9) this gives 3, and the loop below makes it 3 * 64 + 0x29 =
        // 0xE9.
        char32_t cp = len == 1 ? c : c & (0x3F >> (len - 1));
        for (int k = 1; k < len; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

bool contains(std::string_view a, std::string_view b) {
    return a.find(b) != std::string_view::npos;
}
bool startsWith(std::string_view a, std::string_view b) {
    return a.substr(0, b.size()) == b;
}

struct cand {
    std::string name;
    int rank;
};

// The sort has to be stable: candidates of equal rank stay in table order, which keeps the
// suggestions predictable.
std::vector<cand> stableByRank(std::vector<cand> cs) {
    std::stable_sort(cs.begin(), cs.end(), [](const cand& a, const cand& b) { return a.rank < b.rank; });
    return cs;
}

std::string joinNames(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        out += (i ? ", " : "") + names[i];
    }
    return out;
}

} // namespace

// Drops inner spaces as well as outer ones, so "Marine VHF" and "marinevhf" share the key
// "marinevhf". Hyphens stay.
std::string bandKey(std::string_view text) {
    std::string out;
    for (char c : LowerASCII(TrimSpace(text))) {
        if (c != ' ') {
            out += c;
        }
    }
    return out;
}

std::string presetKey(std::string_view text) {
    return LowerASCII(TrimSpace(text));
}

std::string channelKey(std::string_view text) {
    std::string k = presetKey(text);
    size_t i = 0;
    // A zero goes only while another digit follows it, so "009" becomes "9" but "0" and "0a" stay
    // whole. The size test also covers the empty key.
    while (i + 1 < k.size() && k[i] == '0' && k[i + 1] >= '0' && k[i + 1] <= '9') {
        ++i;
    }
    return k.substr(i);
}

bool channelNumber(std::string_view text) {
    // The empty test is needed because all_of is true for an empty range.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Keeps two rows of the distance table instead of the whole of it. Swapping two neighbouring
// letters costs 2, as there is no transposition step.
int editDistance(std::string_view a, std::string_view b) {
    const std::u32string x = codePoints(a), y = codePoints(b);
    std::vector<int> prev(y.size() + 1), cur(y.size() + 1);
    for (size_t j = 0; j <= y.size(); ++j) {
        prev[j] = static_cast<int>(j);
    }
    for (size_t i = 1; i <= x.size(); ++i) {
        cur[0] = static_cast<int>(i);
        for (size_t j = 1; j <= y.size(); ++j) {
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
        }
        std::swap(prev, cur);
    }
    // After the last swap the finished row is in prev. With an empty first text the loop never
    // runs and prev still holds 0, 1, 2 and so on, so "" against "abc" gives 3.
    return prev[y.size()];
}

// Ranks aliases by closeness: 0 when one text starts with the other, 1 when one contains the
// other, 2 for at most two edits. "gmrs 462" has the key "gmrs462", so gmrs (rank 0) comes ahead
// of gmrs-462 (one edit) and gmrs-467 (two edits), though the group table is scanned last.
std::vector<std::string> nearestBandNames(std::string_view input) {
    const std::string key = bandKey(input);
    if (key.empty()) {
        return {};
    }
    std::vector<cand> cs;
    for (const auto* table : {&bandTable(), &groupTable()}) {
        for (const Band& b : *table) {
            for (const auto& alias : b.Aliases) {
                if (startsWith(alias, key) || startsWith(key, alias)) {
                    cs.push_back({alias, 0});
                } else if (contains(alias, key) || contains(key, alias)) {
                    cs.push_back({alias, 1});
                } else if (editDistance(alias, key) <= 2) {
                    cs.push_back({alias, 2});
                }
            }
        }
    }
    std::vector<std::string> out;
    std::set<std::string> taken;
    for (const auto& c : stableByRank(std::move(cs))) {
        if (out.size() == 3) {
            break;
        }
        // An alias found more than once is listed once, and the repeat does not use up one of the
        // three places.
        if (taken.insert(c.name).second) {
            out.push_back(c.name);
        }
    }
    return out;
}

Result<Band> ResolveBand(std::string_view name) {
    const std::string key = bandKey(name);
    if (key.empty()) {
        return Error::text("no band name given; try one of " + bandAliases());
    }
    for (const auto* table : {&bandTable(), &groupTable()}) {
        for (const Band& b : *table) {
            // The name is reduced to a key here, but aliases are compared as stored, so an alias
            // must be kept in the table in lower case and without spaces to be found.
            if (bandKey(b.Name) == key ||
                std::find(b.Aliases.begin(), b.Aliases.end(), key) != b.Aliases.end()) {
                return b;
            }
        }
    }
    const auto near = nearestBandNames(name);
    if (!near.empty()) {
        return Error::text("no band called " + Quote(name) + "; did you mean " + joinNames(near) +
                           "? Check with: corv bands");
    }
    return Error::text("no band called " + Quote(name) + "; try one of " + bandAliases() +
                       ", or check with: corv bands");
}

std::optional<Band> BandFor(uint64_t hz) {
    for (const Band& b : bandTable()) {
        // Both edges belong to the band. Where two bands share a frequency, the earlier row wins.
        if (b.MinHz <= hz && hz <= b.MaxHz) {
            return b;
        }
    }
    return std::nullopt;
}

std::vector<Band> BandsWithin(uint64_t low, uint64_t high) {
    std::vector<Band> out;
    for (const Band& b : bandTable()) {
        if (b.MinHz >= low && b.MaxHz <= high) {
            out.push_back(b);
        }
    }
    return out;
}

v1::DemodMode sidebandFor(uint64_t hz) {
    return hz < 10000000 ? v1::LSB : v1::USB;
}

DefaultChoice DefaultMode(uint64_t hz) {
    DefaultChoice d;
    d.band = BandFor(hz);
    // Outside the bands, as at 30 MHz, the mode is NFM and band stays empty, which tells the
    // caller that no band gave it.
    if (!d.band) {
        d.mode = v1::NFM;
    } else {
        d.mode = d.band->Mode != v1::DEMOD_MODE_UNSPECIFIED ? d.band->Mode : sidebandFor(hz);
    }
    return d;
}

std::optional<ChannelHit> ChannelAt(uint64_t hz) {
    std::optional<ChannelHit> best;
    uint64_t bestDist = 0;
    eachChannel([&](const Channel& c, const Band& b) {
        // The values are unsigned, so the smaller is taken from the larger to keep the difference
        // from wrapping.
        const uint64_t d = c.Hz > hz ? c.Hz - hz : hz - c.Hz;
        if (d <= 6000 && (!best || d < bestDist)) {
            best = ChannelHit{c, b};
            bestDist = d;
        }
    });
    return best;
}

// The band's own width applies only when the asked mode is the one the band would use by itself.
// At 7.1 MHz LSB gets the band's 2800 Hz, while AM gets the general default of 10000 Hz. A band
// width of 0 means none is set.
uint32_t BandwidthFor(uint64_t hz, v1::DemodMode mode) {
    if (auto b = BandFor(hz); b && b->BandwidthHz != 0) {
        const v1::DemodMode bandMode = b->Mode != v1::DEMOD_MODE_UNSPECIFIED ? b->Mode : sidebandFor(hz);
        if (mode == bandMode) {
            return b->BandwidthHz;
        }
    }
    return DefaultBandwidth(mode);
}

Result<ModeChoice> ResolveMode(std::string_view word, uint64_t hz) {
    std::string key;
    // Without "_" and "-", "wide_fm" and "wide-fm" both match "widefm" below.
    for (char c : LowerASCII(TrimSpace(word))) {
        if (c != '_' && c != '-') {
            key += c;
        }
    }
    if (key == "fm") {
        if (auto b = BandFor(hz); b && b->Mode == v1::WFM) {
            return ModeChoice{v1::WFM, "fm on the " + b->Name + " band means WFM"};
        }
        return ModeChoice{v1::NFM, "fm outside the FM broadcast band means NFM"};
    }
    if (key == "ssb") {
        if (hz < 10000000) {
            return ModeChoice{v1::LSB, "ssb below 10 MHz means LSB"};
        }
        return ModeChoice{v1::USB, "ssb at or above 10 MHz means USB"};
    }
    if (key == "nbfm" || key == "narrowfm") {
        return ModeChoice{v1::NFM, ""};
    }
    if (key == "wbfm" || key == "widefm" || key == "broadcast") {
        return ModeChoice{v1::WFM, ""};
    }
    // ParseMode gets the word as typed, not the stripped key.
    auto m = ParseMode(word);
    if (!m) {
        return Error::text(m.error().message() + "; also accepted: fm, ssb, nbfm, wbfm");
    }
    return ModeChoice{*m, ""};
}

} // namespace corvane::tools::bandplan
