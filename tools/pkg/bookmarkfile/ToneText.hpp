#pragma once

#include <array>
#include <optional>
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

// The refusal both programs give for a tone text they do not accept.
inline constexpr const char* kToneRule =
    "tone must be a CTCSS tone such as 100.0 or a DCS code such as D023N";

// "D" + three octal digits of a standard code + "N" or "I", or a CTCSS tone written with one decimal
// exactly as ctcssText gives it; case matters, nothing is trimmed. None for anything else.
std::optional<Tone> readTone(std::string_view text);

// A frequency with one decimal and a point whatever the locale: 100.0.
std::string ctcssText(double hz);

} // namespace corvane::tools::bookmarks
