#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace corvane::engine {

// One settable gain stage of a radio, in dB.
struct GainElement {
    std::string name; // as the driver and the user call it, e.g. "TUNER"
    double minDB = 0;
    double maxDB = 0;
    double stepDB = 0; // grid step from minDB; 0 or less means no grid
    bool supportsAuto = false;
    // The only values the hardware accepts, when it has a fixed set; takes precedence over range and step.
    std::vector<double> validDB;

    // The settable gain nearest to dB: the closest of validDB (first wins a tie), else clamped to the
    // range and put on the step grid (halves away from zero; may lie up to half a step above maxDB).
    // A NaN request gives minDB (or the first of validDB).
    double snapped(double dB) const noexcept;

    friend bool operator==(const GainElement&, const GainElement&) = default;
};

} // namespace corvane::engine

template <> struct std::hash<corvane::engine::GainElement> {
    std::size_t operator()(const corvane::engine::GainElement& element) const noexcept;
};
