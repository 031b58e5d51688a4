#pragma once

#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace corvane::app {

// 48 bits of Unix milliseconds, then 80 random bits, both most significant byte first.
struct ULID {
    std::array<std::uint8_t, 16> bytes{};

    // The 26-character Crockford base-32 text; the first character carries the top 3 bits.
    std::string string() const;
    std::string string(const std::string& prefix) const;

    friend bool operator==(const ULID&, const ULID&) = default;
    friend std::strong_ordering operator<=>(const ULID&, const ULID&) = default;

    // The process-wide generator at the given time.
    static ULID make(std::chrono::system_clock::time_point now);
};

// The generator behind ULID::make, with its random source injectable so its rules can be tested.
class UlidGenerator {
public:
    using RandomSource = std::function<void(std::uint8_t* out, std::size_t n)>;

    // getrandom(2) when no source is given.
    explicit UlidGenerator(RandomSource random = {});

    // Same millisecond: the random part plus one (wrapping after 2^80 - 1, the time kept).
    // Any other millisecond, earlier ones included: fresh random bits.
    ULID next(std::chrono::system_clock::time_point now);
    // The same from a count of Unix milliseconds; only its low 48 bits are kept.
    ULID next(std::uint64_t unixMs);

private:
    RandomSource random_;
    std::mutex mu_;
    std::uint64_t ms_ = 0;
    std::array<std::uint8_t, 10> entropy_{};
    bool started_ = false;
};

} // namespace corvane::app
