#pragma once

#include <cstddef>
#include <functional>
#include <limits>

namespace corvane::engine {

// Power gate with a fixed hysteresis: opens above the threshold, closes below threshold − 2 dB.
// A NaN threshold means squelch off (always open).
class Squelch {
public:
    static constexpr float hysteresisDB = 2.0f;

    // Starts open when the threshold is NaN, closed otherwise.
    explicit Squelch(float thresholdDB = std::numeric_limits<float>::quiet_NaN())
        : thresholdDB(thresholdDB), isOpen_(thresholdDB != thresholdDB) {}

    // Returns true when this level (dBFS) changed isOpen; a NaN level never changes a squelch that
    // has a threshold.
    bool update(float powerDB);
    bool isOpen() const { return isOpen_; }

    float thresholdDB; // dBFS; NaN = off

    bool operator==(const Squelch& other) const;

private:
    bool isOpen_;
};

} // namespace corvane::engine

template <> struct std::hash<corvane::engine::Squelch> {
    std::size_t operator()(const corvane::engine::Squelch& squelch) const noexcept;
};
