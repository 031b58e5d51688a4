#pragma once

#include "EngineCore/DSP/Demodulators/DiscriminatorSource.hpp"

#include <cstdint>
#include <limits>
#include <optional>

namespace corvane::engine {

// Running statistics of an FM discriminator between two readings.
struct DiscriminatorInterval {
    double hertzPerUnit = 0.0;
    double sum = 0.0;
    int64_t count = 0;
    float high = -std::numeric_limits<float>::infinity();
    float low = std::numeric_limits<float>::infinity();

    // Accounts for n discriminator values.
    void add(const float* values, int64_t n);
    // The reading since the last take (nothing when count is 0); clears everything but hertzPerUnit.
    std::optional<DiscriminatorReading> take();
    void clear();
};

} // namespace corvane::engine
