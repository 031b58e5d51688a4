#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace corvane::engine {

// A JSON value that has the right type but not a valid form (a malformed identifier text);
// what() is the whole description, for example "invalid ULID <text>".
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// 128 bits: 48 bits of Unix milliseconds, then 80 random bits; 26 Crockford base-32 characters.
class ULID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // A fresh identifier from the process-wide generator: greater than every earlier one.
    ULID();
    explicit constexpr ULID(const Bytes& bytes) noexcept : bytes_(bytes) {}

    // Gives nothing unless the text is 26 characters of the alphabet (either case, O/I/L accepted
    // as 0/1/1) and the first is 0-7.
    static std::optional<ULID> fromString(std::string_view text) noexcept;

    const Bytes& byteArray() const noexcept { return bytes_; }
    std::uint64_t timestampMs() const noexcept;

    // The canonical upper-case text.
    std::string string() const;
    std::string description() const { return string(); }

    // Byte-wise order is the order of the 128-bit big-endian number.
    friend constexpr auto operator<=>(const ULID&, const ULID&) noexcept = default;
    friend constexpr bool operator==(const ULID&, const ULID&) noexcept = default;

private:
    Bytes bytes_;
};

std::ostream& operator<<(std::ostream& out, const ULID& ulid);

// The monotonic generator behind ULID(). One shared instance per process; tests build their own
// to drive the clock by hand.
class ULIDGenerator {
public:
    // Fills the span with secure random bytes.
    using RandomSource = void (*)(std::span<std::uint8_t>);

    explicit ULIDGenerator(RandomSource random = systemRandom) noexcept : random_(random) {}
    ULIDGenerator(const ULIDGenerator&) = delete;
    ULIDGenerator& operator=(const ULIDGenerator&) = delete;

    static ULIDGenerator& shared() noexcept;

    // nowMs: the wall clock in Unix milliseconds, read by the caller before the lock.
    ULID next(std::uint64_t nowMs);

    // CLOCK_REALTIME in whole milliseconds; 0 before 1970.
    static std::uint64_t clockMs() noexcept;
    // getrandom(2), retried on EINTR; aborts if the kernel cannot give random bytes.
    static void systemRandom(std::span<std::uint8_t> out);

private:
    RandomSource random_;
    std::mutex monotonic_;
    std::uint64_t lastMs_ = 0;
    std::uint64_t randomHigh_ = 0;
    std::uint64_t randomLow_ = 0;
};

} // namespace corvane::engine

template <> struct std::hash<corvane::engine::ULID> {
    std::size_t operator()(const corvane::engine::ULID& ulid) const noexcept;
};

namespace nlohmann {
// Written as its text; a string that does not parse throws DecodingError "invalid ULID <text>".
template <> struct adl_serializer<corvane::engine::ULID> {
    static void to_json(json& j, const corvane::engine::ULID& ulid);
    static corvane::engine::ULID from_json(const json& j);
};
} // namespace nlohmann
