#pragma once

#include <optional>

namespace corvane::engine {

// One interval of FM discriminator statistics.
struct DiscriminatorReading {
    double freqErrorHz = 0.0; // mean discriminator output × full-scale deviation
    double deviationHz = 0.0; // larger distance of the extremes from that mean, × full-scale deviation
    bool operator==(const DiscriminatorReading&) const = default;
};

// Offered by the narrow- and wide-FM demodulators.
class DiscriminatorSource {
public:
    virtual ~DiscriminatorSource() = default;
    // The reading since the previous call (nothing when no sample was measured); starts a new interval.
    virtual std::optional<DiscriminatorReading> takeDiscriminatorInterval() = 0;
};

} // namespace corvane::engine
