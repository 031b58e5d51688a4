#pragma once

#include "CorvaneClient/Readings/FrequencyEntry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::app {

struct Band;

// The frequency field's edit: a megahertz group of at most 4 digits and a fraction group of 4 to 6,
// one caret in one of them. Characters are kept as typed (a non-ASCII numeral too) so the commit
// can refuse them.
struct FrequencyDigits {
    static constexpr size_t maxMhzDigits = 4;
    static constexpr size_t minFractionDigits = 4;

    std::u32string mhz;
    std::u32string khz = U"0000";
    size_t caret = 0;
    bool inKhz = false;
    std::optional<uint64_t> loadedHz;

    enum class Key { left, right, backspace };

    // The groups of hz, without its tens and units of hertz; none empties the megahertz group.
    void load(std::optional<uint64_t> hz);
    // Moves or erases; always taken.
    void press(Key key);
    // The first character of a key's text: "." or "," leaves the megahertz group, a numeral
    // overwrites or extends; false for anything else, which goes on to the window.
    bool type(std::string_view text);
    void forwardDelete();

    // "145.5000" as it stands.
    std::string typed() const;
    std::string mhzText() const;
    std::string khzText() const;

    // The verdict and the line the field logs for it.
    struct Outcome {
        FrequencyEntry::Commit verdict;
        std::string category;
        std::string line;
    };
    Outcome commit() const;

    // The fine step's target from hz: a tenth of the band's step (100 Hz under a 1 kHz step),
    // 1 kHz without a band; down stops at 0 Hz.
    static uint64_t fineTarget(uint64_t hz, int direction, const Band* band);

private:
    std::u32string& active() { return inKhz ? khz : mhz; }
};

} // namespace corvane::app
