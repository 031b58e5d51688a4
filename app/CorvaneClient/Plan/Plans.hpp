#pragma once

#include "CorvaneClient/Plan/Bands.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

// A plan channel with the band in whose own channels it was found. Both point into the list given.
struct PlanHit {
    const Band* band = nullptr;
    const PlanChannel* channel = nullptr;
};

struct Plans {
    static constexpr uint64_t toleranceHz = 6000;
    static constexpr size_t tickLimit = 24;

    // The nearest channel within toleranceHz inclusive; plain bands' channels are visited before
    // groups', and of equally near ones the first visited wins.
    static std::optional<PlanHit> channel(uint64_t atHz, const std::vector<Band>& bands);
    static std::optional<std::string> name(uint64_t atHz, const std::vector<Band>& bands);
    // The channel's name on it, "≈ " and the name within its width, else none.
    static std::optional<std::string> rowLabel(uint64_t atHz, const std::vector<Band>& bands);
    // The band's plan channels inside it; none at all for a plan of more than tickLimit.
    static std::vector<PlanChannel> ticks(const Band& band, const std::vector<Band>& bands);
    // A channel of the band's plan by its number, name or alias.
    static const PlanChannel* resolve(std::string_view text, const Band& band,
                                      const std::vector<Band>& bands);
    // A channel of any band's own plan by name or alias; digits alone name nothing here.
    static std::optional<PlanHit> resolveGlobal(std::string_view text, const std::vector<Band>& bands);

    // Blanks and tabs trimmed, lower-cased.
    static std::string presetKey(std::string_view text);
    // presetKey without leading zeros before a digit: 007 is 7, 0 stays 0, 0a stays 0a.
    static std::string channelKey(std::string_view text);
};

} // namespace corvane::app
