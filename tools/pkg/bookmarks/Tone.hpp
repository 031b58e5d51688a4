#pragma once

#include "pkg/corvane/base/Result.hpp"

#include <array>
#include <string>
#include <string_view>

namespace corvane::tools::bookmarks {

// A sub-audible tone: a CTCSS frequency, or a DCS code with its polarity.
struct Tone {
    double CTCSSHz = 0; // 0 for a DCS tone
    int DCSCode = 0;    // the code as a number whose octal digits are the code; 0 for CTCSS
    bool DCSInverted = false;

    // "PL 100.0", "DCS 023", "DCS 754 inverted".
    std::string Words() const;

    bool operator==(const Tone&) const = default;
};

// The 50 accepted CTCSS tones in hertz, ascending.
extern const std::array<double, 50> CTCSSTones;

// The one error of a bad tone; IsErrTone tells it apart from others.
Error ErrTone();
bool IsErrTone(const Error& e);

// "D" + three octal digits + "N" or "I", or a CTCSS tone written with one decimal; case matters.
Result<Tone> ParseTone(std::string_view text);

std::string formatCTCSS(double hz);

} // namespace corvane::tools::bookmarks
