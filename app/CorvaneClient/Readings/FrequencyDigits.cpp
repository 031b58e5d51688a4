/*
 * Edits a frequency as two groups of characters with one caret. load fills the groups, key events
 * change the group that inKhz selects, and commit passes both texts to FrequencyEntry with the
 * loaded frequency for the verdict. The caret counts within its own group, so crossing the point
 * changes inKhz and caret together.
 */
#include "CorvaneClient/Readings/FrequencyDigits.hpp"

#include "CorvaneClient/Plan/Bands.hpp"

#include <utf8proc.h>

#include <algorithm>

namespace corvane::app {

namespace {

// Widens byte by byte, which is right only for ASCII such as the digits passed here.
std::u32string ascii(std::string_view text) {
    return std::u32string(text.begin(), text.end());
}

std::string utf8Text(const std::u32string& text) {
    std::string out;
    for (const char32_t c : text) {
        utf8proc_uint8_t buf[4];
        const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    }
    return out;
}

// Takes numerals of any script, such as "½", not just 0 to 9; FrequencyEntry refuses the others at
// commit.
bool numeral(char32_t c) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
        return true;
    default:
        return false;
    }
}

} // namespace

void FrequencyDigits::load(std::optional<uint64_t> hz) {
    loadedHz = hz;
    if (!hz) {
        mhz.clear();
        khz = U"0000";
        return;
    }
    mhz = ascii(std::to_string(*hz / 1'000'000));
    // 145500025 Hz has the major part "145.5000", so the groups become "145" and "5000" and the
    // last 25 Hz live on only in loadedHz.
    const std::string major = FrequencyEntry::fieldParts(*hz).major;
    const auto dot = major.rfind('.');
    khz = dot == std::string::npos || dot + 1 == major.size() ? U"0000" : ascii(std::string_view(major).substr(dot + 1));
}

void FrequencyDigits::press(Key key) {
    std::u32string& group = active();
    const size_t n = group.size();
    switch (key) {
    case Key::left:
        if (caret >= 1) {
            --caret;
        } else if (inKhz) {
            inKhz = false;
            caret = mhz.size();
        }
        return;
    case Key::right:
        if (caret < n) {
            ++caret;
        } else if (!inKhz) {
            inKhz = true;
            caret = 0;
        }
        return;
    case Key::backspace:
        // At the start of the fraction, backspace only steps over the point; nothing is erased.
        if (caret == 0) {
            if (inKhz) {
                inKhz = false;
                caret = mhz.size();
            }
            return;
        }
        --caret;
        // The first four fraction places always stand: erasing one writes a zero.
        if (inKhz && caret < minFractionDigits) {
            group[caret] = U'0';
        } else {
            group.erase(caret, 1);
        }
        return;
    }
}

bool FrequencyDigits::type(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    // Reads one code point and ignores the rest; invalid UTF-8 gives a result of 0 or less.
    utf8proc_int32_t first = -1;
    if (utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                         &first) <= 0) {
        return false;
    }
    const auto c = static_cast<char32_t>(first);
    std::u32string& group = active();
    const size_t n = group.size();
    if (c == U'.' || c == U',') {
        if (!inKhz) {
            // The point cuts off the digits after the caret but keeps at least one: "145" with the
            // caret at 1 or 0 becomes "1". The min stops resize from growing an empty group with
            // null characters. A point typed in the fraction is taken without effect.
            mhz.resize(std::min(n, std::max<size_t>(caret, 1)));
            inKhz = true;
            caret = 0;
        }
        return true;
    }
    if (!numeral(c)) {
        return false;
    }
    const size_t limit = inKhz ? FrequencyEntry::maxFractionDigits : maxMhzDigits;
    // Overwriting comes first, so a full group can still be edited. At the end of a full group the
    // numeral is dropped yet counts as taken.
    if (caret < n) {
        group[caret] = c;
        ++caret;
    } else if (n < limit) {
        group.push_back(c);
        ++caret;
    }
    return true;
}

// The caret stays put. The last megahertz digit cannot be deleted, and the first four fraction
// places turn to zero instead of closing up.
void FrequencyDigits::forwardDelete() {
    if (!inKhz) {
        if (caret < mhz.size() && mhz.size() >= 2) {
            mhz.erase(caret, 1);
        }
        return;
    }
    if (caret >= khz.size()) {
        return;
    }
    if (caret < minFractionDigits) {
        khz[caret] = U'0';
    } else {
        khz.erase(caret, 1);
    }
}

std::string FrequencyDigits::mhzText() const {
    return utf8Text(mhz);
}

std::string FrequencyDigits::khzText() const {
    return utf8Text(khz);
}

std::string FrequencyDigits::typed() const {
    return mhzText() + "." + khzText();
}

FrequencyDigits::Outcome FrequencyDigits::commit() const {
    const std::string text = typed();
    const auto verdict = FrequencyEntry::commit(mhzText(), khzText(), loadedHz);
    switch (verdict.kind) {
    case FrequencyEntry::Commit::Kind::refused:
        return {verdict, "field", "refused " + text};
    case FrequencyEntry::Commit::Kind::keep:
        return {verdict, "tune",
                loadedHz ? "kept " + std::to_string(*loadedHz) + " Hz, " + text + " unchanged"
                         : "kept no frequency, " + text + " unchanged"};
    case FrequencyEntry::Commit::Kind::tune:
        break;
    }
    return {verdict, "tune", "typed " + text + " -> " + std::to_string(verdict.hz) + " Hz"};
}

uint64_t FrequencyDigits::fineTarget(uint64_t hz, int direction, const Band* band) {
    const uint64_t step = band ? band->fineStepHz() : 1000;
    if (direction > 0) {
        return hz + step;
    }
    // Compared before subtracting, since an unsigned value would wrap: 600 Hz down by 1000 gives
    // 0.
    return hz < step ? 0 : hz - step;
}

} // namespace corvane::app
