#include "pkg/corvane/link/Crockford.hpp"

namespace corvane::link {

namespace {
constexpr char kCrockford[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
} // namespace

std::string crockfordText(const std::array<std::uint8_t, 16>& b) {
    std::string out(26, '0');
    for (int c = 25, bit = 0; c >= 0; --c, bit += 5) {
        unsigned v = 0;
        for (int k = 0; k < 5; ++k) {
            const int pos = bit + k; // bit index counted from the least significant end
            if (pos < 128) {
                const std::uint8_t byte = b[static_cast<std::size_t>(15 - pos / 8)];
                v |= static_cast<unsigned>((byte >> (pos % 8)) & 1U) << k;
            }
        }
        out[static_cast<std::size_t>(c)] = kCrockford[v];
    }
    return out;
}

} // namespace corvane::link
