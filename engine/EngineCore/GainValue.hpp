#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace corvane::engine {

// What a caller sets on a gain element: a fixed gain in dB, or the element's automatic mode.
class GainValue {
public:
    // Automatic.
    constexpr GainValue() noexcept = default;

    static constexpr GainValue db(double dB) noexcept { return GainValue(false, dB); }
    static constexpr GainValue automatic() noexcept { return GainValue(true, 0); }

    constexpr bool isAutomatic() const noexcept { return automatic_; }
    // The fixed gain; nothing for automatic.
    constexpr std::optional<double> dB() const noexcept {
        return automatic_ ? std::nullopt : std::optional<double>(dB_);
    }

    // Both automatic, or both fixed with equal numbers.
    friend constexpr bool operator==(const GainValue& a, const GainValue& b) noexcept {
        return a.automatic_ == b.automatic_ && (a.automatic_ || a.dB_ == b.dB_);
    }

private:
    constexpr GainValue(bool automatic, double dB) noexcept : automatic_(automatic), dB_(dB) {}

    bool automatic_ = true;
    double dB_ = 0;
};

} // namespace corvane::engine

template <> struct std::hash<corvane::engine::GainValue> {
    std::size_t operator()(const corvane::engine::GainValue& value) const noexcept;
};
