/*
 * Flattens the channel plans into one list of presets and finds a preset by typed text. The list
 * is built once, on first use, by running PresetOf on each channel that eachChannel visits, so
 * presets follow plan order. ResolvePreset searches that list and turns bare numbers away, while
 * ResolvePlanChannel looks inside the plan of one given band, where a number is enough. When
 * ResolvePreset finds nothing, nearestPresetNames supplies the suggestions for its error.
 */
#include "pkg/bandplan/Presets.hpp"

#include "pkg/bandplan/BandTable.hpp"
#include "pkg/bandplan/Lookup.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/units/Frequency.hpp"

#include <algorithm>

namespace corvane::tools::bandplan {

namespace {

std::vector<Preset> buildPresets() {
    std::vector<Preset> out;
    eachChannel([&out](const Channel& c, const Band& b) { out.push_back(PresetOf(c, b)); });
    return out;
}

bool hasPrefix(std::string_view a, std::string_view b) {
    return a.substr(0, b.size()) == b;
}
bool hasPart(std::string_view a, std::string_view b) {
    return a.find(b) != std::string_view::npos;
}

} // namespace

const std::vector<Preset>& presetTable() {
    // A local static is built by the first call, even when threads race for it, and the reference
    // stays good for the rest of the program.
    static const std::vector<Preset> t = buildPresets();
    return t;
}

std::vector<Preset> Presets() {
    return presetTable();
}

// Merges a channel with the defaults of its band. CB channel "9" with the first alias "cb9"
// becomes the preset "cb9", and its plain name "9" moves to the aliases.
Preset PresetOf(const Channel& channel, const Band& band) {
    Preset p;
    p.Name = channel.Aliases.empty() ? channel.Name : channel.Aliases.front();
    p.Hz = channel.Hz;
    p.Note = channel.Note;
    p.Band = band.Name;
    // The channel's own mode wins, then the band's, then the sideband usual for the frequency, so
    // a preset never carries an unspecified mode.
    p.Mode = channel.Mode != v1::DEMOD_MODE_UNSPECIFIED ? channel.Mode
             : band.Mode != v1::DEMOD_MODE_UNSPECIFIED  ? band.Mode
                                                        : sidebandFor(channel.Hz);
    p.BandwidthHz = channel.BandwidthHz != 0 ? channel.BandwidthHz : band.BandwidthHz;
    // A channel whose name is already the preset name, such as "ch1", must not list itself as an
    // alias.
    if (presetKey(channel.Name) != p.Name) {
        p.Aliases.push_back(channel.Name);
    }
    // Starts at 1 because the first alias has become the preset name.
    for (size_t i = 1; i < channel.Aliases.size(); ++i) {
        p.Aliases.push_back(channel.Aliases[i]);
    }
    p.Description = band.Name + " " + channel.Name;
    if (!channel.Note.empty()) {
        p.Description += ", " + channel.Note;
    }
    p.Description += " (" + units::FormatFrequency(channel.Hz) + ")";
    return p;
}

// Scores each preset by its best matching text, so a preset gives at most one suggestion. Lower is
// closer: 0 for equal keys, 1 for a shared start, 2 for containment, then 3 plus the edit
// distance.
std::vector<std::string> nearestPresetNames(std::string_view input) {
    const std::string key = presetKey(input);
    if (key.empty()) {
        return {};
    }
    struct cand {
        std::string name;
        int rank;
    };
    std::vector<cand> cs;
    for (const Preset& p : presetTable()) {
        std::optional<cand> best;
        std::vector<std::string> texts{p.Name};
        texts.insert(texts.end(), p.Aliases.begin(), p.Aliases.end());
        for (const auto& t : texts) {
            const std::string k = presetKey(t);
            // Bare numbers cannot name a preset, so suggesting one would lead to another error.
            if (channelNumber(k)) {
                continue;
            }
            int rank = -1;
            if (k == key) {
                rank = 0;
            } else if (hasPrefix(k, key) || hasPrefix(key, k)) {
                rank = 1;
            } else if (hasPart(k, key) || hasPart(key, k)) {
                rank = 2;
            } else {
                const int d = editDistance(k, key);
                // Two edits are allowed for any key, and longer keys may differ by up to half
                // their length: "marin16" has 7 characters, so up to 3 edits pass.
                if (d <= 2 || (key.size() > 4 && static_cast<size_t>(d) <= key.size() / 2)) {
                    rank = d + 3;
                }
            }
            if (rank >= 0 && (!best || rank < best->rank)) {
                // Keeps the text that matched, which may be an alias instead of the preset's name.
                best = cand{k, rank};
            }
        }
        if (best) {
            cs.push_back(*best);
        }
    }
    std::stable_sort(cs.begin(), cs.end(), [](const cand& a, const cand& b) { return a.rank < b.rank; });
    std::vector<std::string> out;
    for (size_t i = 0; i < cs.size() && i < 3; ++i) {
        out.push_back(cs[i].name);
    }
    return out;
}

Result<Preset> ResolvePreset(std::string_view name) {
    const std::string key = presetKey(name);
    // "16" skips the search and goes straight to the suggestions, though it is an alias of
    // marine16. "121.5" is still looked up, because the dot makes it no bare number.
    if (!channelNumber(key)) {
        for (const Preset& p : presetTable()) {
            if (p.Name == key || std::any_of(p.Aliases.begin(), p.Aliases.end(),
                                             [&key](const std::string& a) { return presetKey(a) == key; })) {
                return p;
            }
        }
    }
    const auto near = nearestPresetNames(name);
    if (!near.empty()) {
        std::string list;
        for (size_t i = 0; i < near.size(); ++i) {
            list += (i ? ", " : "") + near[i];
        }
        return Error::text("no preset called " + Quote(name) + "; did you mean " + list +
                           "? Check with: corv help presets");
    }
    return Error::text("no preset called " + Quote(name) + "; check with: corv help presets");
}

std::optional<Preset> ResolvePlanChannel(std::string_view name, const Band& band) {
    const std::string key = channelKey(name);
    if (key.empty()) {
        return std::nullopt;
    }
    // For a band that shares its group's plan the owner is the group. Passing the owner on to
    // PresetOf makes the preset carry the group's name and defaults, so channel 16 asked for on
    // gmrs-462 reports the band "GMRS".
    const Band owner = band.planOwner();
    for (const Channel& c : owner.Channels) {
        // Both sides go through channelKey, so "009" finds channel 9.
        if (channelKey(c.Name) == key ||
            std::any_of(c.Aliases.begin(), c.Aliases.end(),
                        [&key](const std::string& a) { return channelKey(a) == key; })) {
            return PresetOf(c, owner);
        }
    }
    return std::nullopt;
}

} // namespace corvane::tools::bandplan
