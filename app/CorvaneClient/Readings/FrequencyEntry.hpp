#pragma once

#include <corvane/v1/common.pb.h>
#include <corvane/v1/control.pb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::app {

namespace v1 = corvane::v1;

// The typed frequency field: megahertz with four decimals, the tens and units of hertz apart.
struct FrequencyEntry {
    static constexpr size_t maxFractionDigits = 6;
    static constexpr uint64_t minTunableHz = 500'000;
    static constexpr uint64_t maxTunableHz = 6'000'000'000;

    struct Commit {
        enum class Kind { tune, keep, refused };
        Kind kind = Kind::refused;
        uint64_t hz = 0; // tune
        static Commit tune(uint64_t hz) { return {Kind::tune, hz}; }
        static Commit keep() { return {Kind::keep, 0}; }
        static Commit refused() { return {Kind::refused, 0}; }
        friend bool operator==(const Commit&, const Commit&) = default;
    };
    struct Parts {
        std::string major; // 145.5000
        std::string minor; // 25, or empty on a multiple of 100 Hz
        friend bool operator==(const Parts&, const Parts&) = default;
    };

    static Parts fieldParts(uint64_t hz);
    static std::string fieldText(uint64_t hz) { return fieldParts(hz).major; }
    // 145.500 MHz, 145.5125 MHz, 145.512345 MHz: at least three decimals, no trailing zeros past them.
    static std::string exactWords(uint64_t hz);
    // Digits only, at most six after the point; none for anything else or an overflow.
    static std::optional<uint64_t> hz(std::string_view whole, std::string_view fraction);
    // keep when the field still reads as loaded or gives the loaded frequency; refused outside
    // 500 kHz to 6 GHz.
    static Commit commit(std::string_view whole, std::string_view fraction, std::optional<uint64_t> loadedHz);
};

// Remembered manual gains, per device and gain element.
struct GainPreferences {
    static constexpr const char* automatic = "auto";

    static std::string storageKey(const std::string& deviceID, const std::string& element);
    // The remembered value (else the default) as a write the element accepts, snapped to its steps;
    // a value that is not a finite C-locale number falls back to the default.
    static std::optional<v1::GainWrite> write(const v1::GainElement& element,
                                              const std::optional<std::string>& storedValue,
                                              std::optional<double> defaultDB);
};

} // namespace corvane::app
