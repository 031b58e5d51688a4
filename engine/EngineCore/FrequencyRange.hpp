#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace corvane::engine {

// A closed range of frequencies in hertz: both ends included.
struct FrequencyRange {
    std::uint64_t minHz = 0;
    std::uint64_t maxHz = 0;

    constexpr bool contains(std::uint64_t hz) const noexcept { return minHz <= hz && hz <= maxHz; }

    friend constexpr bool operator==(const FrequencyRange&, const FrequencyRange&) noexcept = default;
};

} // namespace corvane::engine

template <> struct std::hash<corvane::engine::FrequencyRange> {
    std::size_t operator()(const corvane::engine::FrequencyRange& range) const noexcept;
};
