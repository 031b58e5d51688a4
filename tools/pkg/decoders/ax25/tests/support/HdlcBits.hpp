#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a transmitter sends for one HDLC frame, for the tests of the chains that receive it.
namespace corvane::tools::ax25::testing {

// `frame` with its CRC-16/X.25 appended, low byte first.
inline std::string withFCS(std::string frame) {
    std::uint16_t crc = 0xffff;
    for (const char ch : frame) {
        crc ^= static_cast<std::uint8_t>(ch);
        for (int k = 0; k < 8; ++k) {
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408)
                            : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    crc ^= 0xffff;
    return frame + static_cast<char>(crc & 0xff) + static_cast<char>(crc >> 8);
}

// `body` between flags, least significant bit first with a 0 stuffed after five 1s: before NRZI.
inline std::vector<int> hdlcBits(const std::string& body, int leadFlags = 1, int tailFlags = 1) {
    std::vector<int> bits;
    const auto flags = [&](int n) {
        for (int i = 0; i < n; ++i) {
            for (int b : {0, 1, 1, 1, 1, 1, 1, 0}) {
                bits.push_back(b);
            }
        }
    };
    flags(leadFlags);
    int ones = 0;
    for (const char ch : body) {
        for (int k = 0; k < 8; ++k) {
            const int b = (static_cast<std::uint8_t>(ch) >> k) & 1;
            bits.push_back(b);
            ones = b ? ones + 1 : 0;
            if (ones == 5) {
                bits.push_back(0);
                ones = 0;
            }
        }
    }
    flags(tailFlags);
    return bits;
}

} // namespace corvane::tools::ax25::testing
