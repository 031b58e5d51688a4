#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace corvane::engine {

// What one enumeration learnt about one HackRF board.
struct HackRFProbe {
    std::string serial;                    // as the library lists it; empty when it has none
    std::string model = "HackRF";          // from the board identifier; "HackRF" when it was not read
    bool probed = true;                    // the board was opened and its identifier read
    std::optional<std::int32_t> openError; // the library code of a failed open or read

    friend bool operator==(const HackRFProbe&, const HackRFProbe&) = default;
};

} // namespace corvane::engine

template <> struct std::hash<corvane::engine::HackRFProbe> {
    std::size_t operator()(const corvane::engine::HackRFProbe& probe) const noexcept;
};
