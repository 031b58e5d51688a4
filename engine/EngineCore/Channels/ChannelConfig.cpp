/*
 * Defines when two channel settings count as equal and hashes them to match. Both leave out
 * subAudibleDetect, so configs differing only there are equal; a field added to one function has
 * to be weighed for the other.
 */
#include "EngineCore/Channels/ChannelConfig.hpp"

#include "EngineCore/Hashing.hpp"

#include <bit>
#include <cmath>
#include <string_view>

namespace corvane::engine {

bool operator==(const ChannelConfig& a, const ChannelConfig& b) noexcept {
    // NaN never equals itself, so without the first test a config with squelch off would differ
    // from its own copy.
    const bool sameSquelch =
        (std::isnan(a.squelchDB) && std::isnan(b.squelchDB)) || a.squelchDB == b.squelchDB;
    return a.offsetHz == b.offsetHz && a.bandwidthHz == b.bandwidthHz && a.mode == b.mode && sameSquelch &&
           a.agc == b.agc && a.persistent == b.persistent && a.requiredHz == b.requiredHz;
}

} // namespace corvane::engine

std::size_t std::hash<corvane::engine::ChannelConfig>::operator()(
    const corvane::engine::ChannelConfig& config) const noexcept {
    using corvane::engine::hashField;
    std::size_t seed = 0;
    hashField(seed, static_cast<std::uint64_t>(config.offsetHz));
    hashField(seed, config.bandwidthHz);
    hashField(seed, corvane::engine::text(config.mode));
    // NaN (squelch off) as 0; the + 0.0 turns -0 into +0, which compare equal.
    const double squelch = config.squelchDB + 0.0;
    hashField(seed, std::isnan(squelch) ? std::uint64_t{0} : std::bit_cast<std::uint64_t>(squelch));
    hashField(seed, config.agc);
    hashField(seed, config.persistent);
    // The leading 1 or 0 keeps an absent value apart from a present 0: the first feeds 0, the
    // second 1 and then 0.
    if (config.requiredHz) {
        hashField(seed, std::uint8_t{1});
        hashField(seed, *config.requiredHz);
    } else {
        hashField(seed, std::uint8_t{0});
    }
    return seed;
}
