#include "pkg/corvane/link/Crockford.hpp"

namespace corvane::link {

namespace {
constexpr char kCrockford[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
} // namespace

std::string crockfordText(const std::array<std::uint8_t, 16>& b) {
    // The 128 bits as one number, read five at a time from the least significant end.
    unsigned __int128 value = 0;
    for (const std::uint8_t byte : b) {
        value = value << 8 | byte;
    }
    std::string out(26, '0');
    for (int c = 25; c >= 0; --c, value >>= 5) {
        out[static_cast<std::size_t>(c)] = kCrockford[static_cast<unsigned>(value & 31U)];
    }
    return out;
}

} // namespace corvane::link
