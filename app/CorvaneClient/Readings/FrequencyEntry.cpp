/*
 * Converts between hertz and decimal megahertz text in whole numbers, so no frequency is rounded
 * through floating point, and judges what was typed. The gain half is independent: it turns a
 * remembered text or a default into a GainWrite, by way of readNumber and snapped.
 */
#include "CorvaneClient/Readings/FrequencyEntry.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvane::app {

namespace {

std::string padded(uint64_t value, size_t width) {
    std::string digits = std::to_string(value);
    if (digits.size() < width) {
        digits.insert(0, width - digits.size(), '0');
    }
    return digits;
}

// True for an empty text, which is why hz() tests separately for both parts being empty.
bool digitsOnly(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

FrequencyEntry::Parts FrequencyEntry::fieldParts(uint64_t hz) {
    Parts p;
    // The zeros matter: 145000500 Hz leaves 5 hundreds, written "0005", for "145.0005".
    p.major = std::to_string(hz / 1'000'000) + "." + padded(hz % 1'000'000 / 100, 4);
    if (hz % 100 != 0) {
        p.minor = padded(hz % 100, 2);
    }
    return p;
}

std::string FrequencyEntry::exactWords(uint64_t hz) {
    std::string digits = padded(hz % 1'000'000, 6);
    while (digits.size() > 3 && digits.back() == '0') {
        digits.pop_back();
    }
    return std::to_string(hz / 1'000'000) + "." + digits + " MHz";
}

std::optional<uint64_t> FrequencyEntry::hz(std::string_view whole, std::string_view fraction) {
    if (!digitsOnly(whole) || !digitsOnly(fraction) || fraction.size() > maxFractionDigits ||
        (whole.empty() && fraction.empty())) {
        return std::nullopt;
    }
    uint64_t mhz = 0;
    if (!whole.empty()) {
        // Fails when the number does not fit 64 bits; the product and sum below are checked for
        // overflow too.
        const auto r = std::from_chars(whole.data(), whole.data() + whole.size(), mhz);
        if (r.ec != std::errc{} || r.ptr != whole.data() + whole.size()) {
            return std::nullopt;
        }
    }
    std::string six(fraction);
    // Zeros on the right turn the fraction into hertz: "5" becomes 500000 and "0125" becomes
    // 12500.
    six.resize(maxFractionDigits, '0');
    uint64_t below = 0;
    std::from_chars(six.data(), six.data() + six.size(), below);
    uint64_t total = 0;
    if (__builtin_mul_overflow(mhz, uint64_t{1'000'000}, &total) ||
        __builtin_add_overflow(total, below, &total)) {
        return std::nullopt;
    }
    return total;
}

FrequencyEntry::Commit FrequencyEntry::commit(std::string_view whole, std::string_view fraction,
                                              std::optional<uint64_t> loadedHz) {
    // The text is compared before it is parsed. 145500025 Hz reads "145.5000", which parses as
    // 145500000, so committing an untouched field would otherwise retune by 25 Hz. This also keeps
    // a loaded frequency outside the tunable range.
    if (loadedHz && std::string(whole) + "." + std::string(fraction) == fieldParts(*loadedHz).major) {
        return Commit::keep();
    }
    const auto value = hz(whole, fraction);
    if (!value || *value < minTunableHz || *value > maxTunableHz) {
        return Commit::refused();
    }
    // Catches the loaded frequency written another way, such as "145.500000" for 145500000 Hz.
    if (value == loadedHz) {
        return Commit::keep();
    }
    return Commit::tune(*value);
}

std::string GainPreferences::storageKey(const std::string& deviceID, const std::string& element) {
    return "gain." + deviceID + "." + element;
}

namespace {

// The whole text as a finite number in the C locale's form; none for anything else.
std::optional<double> readNumber(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // from_chars takes no leading "+"; a value read without it would not be the whole text anyway.
    double value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end pointer rejects trailing text as in "12 dB"; isfinite rejects "inf" and "nan", which
    // from_chars accepts.
    if (r.ec != std::errc{} || r.ptr != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

double snapped(const v1::GainElement& element, double db) {
    if (element.valid_db_size() > 0) {
        double best = element.valid_db(0);
        for (double v : element.valid_db()) {
            // A tie keeps the value listed first: 5 dB between 0 and 10, in that order, gives 0.
            if (std::abs(v - db) < std::abs(best - db)) {
                best = v;
            }
        }
        return best;
    }
    const double low = std::min(element.min_db(), element.max_db());
    const double high = std::max(element.min_db(), element.max_db());
    double v = std::clamp(db, low, high);
    if (element.step_db() > 0) {
        // Steps count from the low end, and the second clamp is needed when the range is no whole
        // number of steps: from 0 to 10 by 4, 7 gives 8, but 10 rounds to 12 and comes back to 10.
        v = std::clamp(low + element.step_db() * std::round((v - low) / element.step_db()), low, high);
    }
    return v;
}

} // namespace

std::optional<v1::GainWrite> GainPreferences::write(const v1::GainElement& element,
                                                    const std::optional<std::string>& storedValue,
                                                    std::optional<double> defaultDB) {
    if (!storedValue && !defaultDB) {
        return std::nullopt;
    }
    v1::GainWrite w;
    w.set_element(element.name());
    // For an element without auto, a stored "auto" goes on to readNumber, fails there and gives
    // way to the default.
    if (storedValue && *storedValue == automatic && element.supports_auto()) {
        w.set_auto_(true);
        return w;
    }
    std::optional<double> db = storedValue ? readNumber(*storedValue) : defaultDB;
    if (!db) {
        db = defaultDB;
    }
    // The default has not been checked until here; without a finite value nothing is written.
    if (!db || !std::isfinite(*db)) {
        return std::nullopt;
    }
    w.set_db(snapped(element, *db));
    return w;
}

} // namespace corvane::app
