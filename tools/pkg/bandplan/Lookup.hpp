#pragma once

#include "pkg/bandplan/Band.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane::tools::bandplan {

// A band or group by its name (spaces and case ignored) or one of its aliases.
Result<Band> ResolveBand(std::string_view name);
// The first band (not group) holding the frequency.
std::optional<Band> BandFor(uint64_t hz);
// The bands (not groups) lying wholly inside low..high, in table order.
std::vector<Band> BandsWithin(uint64_t low, uint64_t high);

struct DefaultChoice {
    v1::DemodMode mode = v1::NFM;
    std::optional<Band> band; // the band that gave the mode
};
DefaultChoice DefaultMode(uint64_t hz);
// LSB below 10 MHz, else USB.
v1::DemodMode sidebandFor(uint64_t hz);

struct ChannelHit {
    Channel channel;
    Band band; // the band or group whose plan holds the channel
};
// The nearest plan channel within 6 kHz; on equal distance the first visited.
std::optional<ChannelHit> ChannelAt(uint64_t hz);
uint32_t BandwidthFor(uint64_t hz, v1::DemodMode mode);

struct ModeChoice {
    v1::DemodMode mode = v1::DEMOD_MODE_UNSPECIFIED;
    std::string reason; // why a picking word chose this mode; empty for a plain mode word
};
// A mode word, with the picking words fm and ssb that depend on the frequency.
Result<ModeChoice> ResolveMode(std::string_view word, uint64_t hz);

// Keys the tables are compared by.
std::string bandKey(std::string_view text);
std::string presetKey(std::string_view text);
std::string channelKey(std::string_view text);
bool channelNumber(std::string_view text);
// Levenshtein distance over code points.
int editDistance(std::string_view a, std::string_view b);

std::vector<std::string> nearestBandNames(std::string_view input);

} // namespace corvane::tools::bandplan
