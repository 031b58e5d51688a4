#pragma once

#include "CorvaneClient/Plan/SubAudibleTone.hpp"
#include "common/DcsCodes.hpp"
#include "pkg/bookmarkfile/ToneText.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane::app {

// A tone text the reader refuses; its message is the one rule for tone texts.
class ToneError : public std::runtime_error {
public:
    // corv's bookmark file refuses a tone text with the same words.
    static constexpr std::string_view sentence = tools::bookmarks::kToneRule;

    ToneError();
    const char* message() const { return what(); }
};

// A bookmark's configured tone: a CTCSS frequency, or a DCS code held as its octal value (D023 is 19).
struct Tone {
    enum class Kind { ctcss, dcs };
    Kind kind = Kind::ctcss;
    double hz = 0;         // ctcss
    int code = 0;          // dcs, octal value
    bool inverted = false; // dcs

    // The 50 standard CTCSS tones in hertz and the 104 standard DCS codes (octal values), ascending:
    // the tables the bookmark file and the daemon's decoder share.
    static constexpr const std::array<double, 50>& ctcssTable = tools::bookmarks::CTCSSTones;
    static constexpr const std::array<std::uint16_t, 104>& dcsCodes = common::dcsCodes;

    // Exactly the canonical spellings: 100.0 (one of the 50 standard tones) or D023N / D754I.
    static Tone parse(std::string_view text);
    // The heard tone is this one: the same standard CTCSS tone to one decimal, or the same DCS code
    // (the heard code is the octal digits read as decimal) and inversion.
    bool matches(const SubAudibleTone& heard) const;
    // The one spelling parse reads and bookmarks store: "100.0", "D023N", "D754I".
    std::string spelling() const;
    // "PL 100.0", "DCS 023", "DCS 754 inverted".
    std::string words() const;

    friend bool operator==(const Tone&, const Tone&) = default;
};

} // namespace corvane::app

// Consistent with ==: the kind and every field.
template <> struct std::hash<corvane::app::Tone> {
    std::size_t operator()(const corvane::app::Tone& tone) const noexcept;
};
