#pragma once

#include <string>

namespace corvane::app {

// The inspector's number texts: fixed decimals with the typographic minus and never a negative zero,
// and frequency offsets in Hz or kHz. Locale-free.
struct Measure {
    // value rounded to digits decimals as printf does ("−7", "0.0"); callers pass finite values.
    static std::string fixed(double value, int digits);
    // An offset in hertz: "+250 Hz", "−1.5 kHz", "—" when not finite; kHz from a magnitude of 1000 up,
    // chosen before rounding. signed adds "+" to a positive value that does not round to zero.
    static std::string hz(double value, bool signedText);
};

} // namespace corvane::app
