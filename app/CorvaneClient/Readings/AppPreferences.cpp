/*
 * Derives a device's start settings from the stored preferences: one sample rate the device can
 * take, and the gain writes for its elements. Neither changes the store.
 */
#include "CorvaneClient/Readings/AppPreferences.hpp"

#include "CorvaneClient/Readings/FrequencyEntry.hpp"

namespace corvane::app {

uint64_t AppPreferences::preferredSampleRate(const Preferences& p,
                                             const corvane::v1::DeviceDescriptor& device) {
    const int64_t stored = p.integer(sampleRate).value_or(0);
    const uint64_t wanted = stored > 0 ? static_cast<uint64_t>(stored) : defaultSampleRate;
    const auto& rates = device.sample_rates();
    if (rates.empty()) {
        return wanted;
    }
    // The smaller is taken from the larger because an unsigned difference would wrap.
    auto distance = [wanted](uint64_t r) { return r > wanted ? r - wanted : wanted - r; };
    uint64_t best = rates[0];
    for (uint64_t r : rates) {
        // Strictly nearer, so a tie keeps the earlier rate: for 2,400,000, a list of 2,000,000 and
        // 2,800,000 gives 2,000,000.
        if (distance(r) < distance(best)) {
            best = r;
        }
    }
    return best;
}

std::vector<corvane::v1::GainWrite>
AppPreferences::preferredGains(const Preferences& p, const corvane::v1::DeviceDescriptor& device) {
    const bool single = device.gain_elements_size() == 1;
    std::vector<corvane::v1::GainWrite> writes;
    for (const auto& element : device.gain_elements()) {
        std::optional<std::string> stored =
            p.text(GainPreferences::storageKey(device.device_id(), element.name()));
        // The old key names no element, so it is read only where there is a single one to mean.
        if (!stored && single) {
            stored = p.text(singleGain);
        }
        const std::optional<double> fallback = single ? std::optional(singleGainDefaultDB) : std::nullopt;
        // An element that yields no write is left out, so the result may be shorter than the
        // device's list.
        if (auto write = GainPreferences::write(element, stored, fallback)) {
            writes.push_back(std::move(*write));
        }
    }
    return writes;
}

} // namespace corvane::app
