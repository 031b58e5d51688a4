/*
 * Reads mode and width from an optional channel, falling back to NFM values, and builds the lists
 * to choose from.
 */
#include "CorvaneClient/Readings/TransportChoices.hpp"

#include "CorvaneClient/Text/DemodMode.hpp"

#include <algorithm>

namespace corvane::app {

const std::vector<v1::DemodMode>& TransportChoices::modes() {
    static const std::vector<v1::DemodMode> all = {v1::AM, v1::NFM, v1::WFM, v1::USB, v1::LSB, v1::CW};
    return all;
}

int TransportChoices::mode(const std::optional<v1::Channel>& channel) {
    return channel ? channel->mode() : v1::NFM;
}

uint32_t TransportChoices::width(const std::optional<v1::Channel>& channel) {
    return channel ? channel->bandwidth_hz() : DemodMode::defaultBandwidthHz(v1::NFM);
}

std::vector<uint32_t> TransportChoices::widths(int mode, uint32_t current) {
    std::vector<uint32_t> out = DemodMode::offeredBandwidthsHz(mode);
    // A current width outside the mode's list is added so the pop-up can show it; a listed one is
    // not doubled.
    if (std::find(out.begin(), out.end(), current) == out.end()) {
        out.push_back(current);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace corvane::app
