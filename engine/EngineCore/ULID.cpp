/*
 * Generates, parses, prints, hashes and serialises 128-bit identifiers. The generator joins a
 * millisecond time and a random tail as big-endian bytes, so comparing bytes compares age first.
 * Text conversion runs through one 128-bit integer, five bits a character. The stream and JSON
 * forms reuse string(), and the JSON reader turns an empty answer from fromString() into an
 * exception.
 */
#include "EngineCore/ULID.hpp"

#include <sys/random.h>
#include <time.h>

#include <cerrno>
#include <ostream>

#include <nlohmann/json.hpp>

#include "EngineCore/Hashing.hpp"
#include "EngineCore/Precondition.hpp"

namespace corvane::engine {

namespace {

using U128 = unsigned __int128;

constexpr char alphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

struct DecodeTable {
    std::int8_t value[256];
    constexpr DecodeTable() : value{} {
        // Minus one marks a character outside the alphabet, so a single lookup both validates and
        // decodes.
        for (auto& v : value)
            v = -1;
        for (int k = 0; k < 32; ++k) {
            const char c = alphabet[k];
            value[static_cast<unsigned char>(c)] = static_cast<std::int8_t>(k);
            if (c >= 'A' && c <= 'Z')
                value[static_cast<unsigned char>(c - 'A' + 'a')] = static_cast<std::int8_t>(k);
        }
        value['O'] = value['o'] = 0;
        value['I'] = value['i'] = value['L'] = value['l'] = 1;
    }
};

constexpr DecodeTable decodeTable;

U128 toNumber(const ULID::Bytes& bytes) noexcept {
    U128 n = 0;
    for (auto b : bytes)
        n = (n << 8) | b;
    return n;
}

std::uint64_t readLittleEndian(const std::uint8_t* p, int size) noexcept {
    std::uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void writeBigEndian(std::uint8_t* p, std::uint64_t v, int size) noexcept {
    for (int i = size - 1; i >= 0; --i) {
        p[i] = static_cast<std::uint8_t>(v);
        v >>= 8;
    }
}

} // namespace

ULID::ULID() : ULID(ULIDGenerator::shared().next(ULIDGenerator::clockMs())) {}

std::optional<ULID> ULID::fromString(std::string_view text) noexcept {
    if (text.size() != 26)
        return std::nullopt;
    U128 n = 0;
    for (char c : text) {
        const std::int8_t v = decodeTable.value[static_cast<unsigned char>(c)];
        if (v < 0)
            return std::nullopt;
        n = (n << 5) | static_cast<U128>(v);
    }
    // 26 characters carry 130 bits, and n has kept the low 128. A first digit of 7 still fits; an
    // 8 followed by 25 zeros would lose its only set bit and come out as zero.
    if (decodeTable.value[static_cast<unsigned char>(text[0])] > 7)
        return std::nullopt;
    Bytes bytes;
    for (int i = 15; i >= 0; --i) {
        bytes[i] = static_cast<std::uint8_t>(n);
        n >>= 8;
    }
    return ULID(bytes);
}

std::uint64_t ULID::timestampMs() const noexcept {
    std::uint64_t ms = 0;
    for (int i = 0; i < 6; ++i)
        ms = (ms << 8) | bytes_[i];
    return ms;
}

std::string ULID::string() const {
    U128 n = toNumber(bytes_);
    std::string text(26, '0');
    // Digits are taken from the low end, so the first character gets only the top three bits and
    // is never above 7, as fromString() demands.
    for (int i = 25; i >= 0; --i) {
        text[i] = alphabet[static_cast<unsigned>(n & 31)];
        n >>= 5;
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, const ULID& ulid) {
    return out << ulid.string();
}

ULIDGenerator& ULIDGenerator::shared() noexcept {
    static ULIDGenerator generator;
    return generator;
}

ULID ULIDGenerator::next(std::uint64_t nowMs) {
    std::uint64_t ms, high, low;
    {
        std::lock_guard lock(monotonic_);
        // When the clock stands still or steps back, the stored time is kept and the tail counts
        // up, which keeps the order. After a draw at 1000, next(1000) and then next(990) both
        // carry 1000, with tails one and two higher.
        if (lastMs_ < nowMs) {
            lastMs_ = nowMs;
            std::uint8_t draw[16];
            random_(std::span<std::uint8_t>(draw, 8));
            random_(std::span<std::uint8_t>(draw + 8, 8));
            randomHigh_ = readLittleEndian(draw, 2);
            // Clearing the top bit leaves at least 2^63 increments before the low word wraps; a
            // wrap carries into randomHigh_.
            randomLow_ = readLittleEndian(draw + 8, 8) & ~(std::uint64_t{1} << 63);
        } else if (++randomLow_ == 0) {
            ++randomHigh_;
        }
        ms = lastMs_;
        high = randomHigh_;
        low = randomLow_;
    }
    ULID::Bytes bytes;
    writeBigEndian(bytes.data(), ms, 6);
    writeBigEndian(bytes.data() + 6, high, 2);
    writeBigEndian(bytes.data() + 8, low, 8);
    return ULID(bytes);
}

std::uint64_t ULIDGenerator::clockMs() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Cast to unsigned, a negative second would become a huge time, which lastMs_ would then hold
    // on to.
    if (ts.tv_sec < 0)
        return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
}

void ULIDGenerator::systemRandom(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        // getrandom may deliver fewer bytes than asked, so each round continues where the last one
        // stopped.
        const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            precondition(errno == EINTR, "getrandom failed");
            continue;
        }
        filled += static_cast<std::size_t>(got);
    }
}

} // namespace corvane::engine

std::size_t std::hash<corvane::engine::ULID>::operator()(const corvane::engine::ULID& ulid) const noexcept {
    const auto& b = ulid.byteArray();
    std::uint64_t high = 0, low = 0;
    for (int i = 0; i < 8; ++i) {
        high = (high << 8) | b[i];
        low = (low << 8) | b[i + 8];
    }
    std::size_t seed = std::hash<std::uint64_t>{}(high);
    corvane::engine::hashField(seed, low);
    return seed;
}

namespace nlohmann {

void adl_serializer<corvane::engine::ULID>::to_json(json& j, const corvane::engine::ULID& ulid) {
    j = ulid.string();
}

corvane::engine::ULID adl_serializer<corvane::engine::ULID>::from_json(const json& j) {
    // A JSON value that is not a string throws nlohmann's own type error here; DecodingError is
    // for strings that do not parse.
    const auto& text = j.get_ref<const std::string&>();
    auto ulid = corvane::engine::ULID::fromString(text);
    if (!ulid)
        throw corvane::engine::DecodingError("invalid ULID " + text);
    return *ulid;
}

} // namespace nlohmann
