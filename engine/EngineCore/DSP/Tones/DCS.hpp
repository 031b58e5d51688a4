#pragma once

#include <array>
#include <cstdint>

namespace corvane::engine::DCS {

inline constexpr double bitRateHz = 134.4;
inline constexpr int wordBits = 23;
inline constexpr std::uint32_t wordMask = 0x7FFFFF;
// x^11 + x^9 + x^7 + x^6 + x^5 + x + 1
inline constexpr std::uint32_t generator = 0xAE3;

// The standard codes, nine-bit values (three octal digits).
inline constexpr std::array<std::uint16_t, 104> standardCodes = {
    0023, 0025, 0026, 0031, 0032, 0036, 0043, 0047, 0051, 0053, 0054, 0065, 0071, 0072, 0073,
    0074, 0114, 0115, 0116, 0122, 0125, 0131, 0132, 0134, 0143, 0145, 0152, 0155, 0156, 0162,
    0165, 0172, 0174, 0205, 0212, 0223, 0225, 0226, 0243, 0244, 0245, 0246, 0251, 0252, 0255,
    0261, 0263, 0265, 0266, 0271, 0274, 0306, 0311, 0315, 0325, 0331, 0332, 0343, 0346, 0351,
    0356, 0364, 0365, 0371, 0411, 0412, 0413, 0423, 0431, 0432, 0445, 0446, 0452, 0454, 0455,
    0462, 0464, 0465, 0466, 0503, 0506, 0516, 0523, 0526, 0532, 0546, 0565, 0606, 0612, 0624,
    0627, 0631, 0632, 0654, 0662, 0664, 0703, 0712, 0723, 0731, 0732, 0734, 0743, 0754};

// The 11-bit remainder of the word's low 23 bits divided by the generator; 0 for a codeword.
std::uint32_t syndrome(std::uint32_t word);
bool isCodeword(std::uint32_t word);
// The codeword of a code 0 ... 511: code bit 0 in bit 22, the marker 001 in bits 13 ... 11, parity below.
std::uint32_t encode(std::uint32_t code);
// Rotates left by `count` modulo 23 within 23 bits; a negative count rotates right.
std::uint32_t rotate(std::uint32_t word, std::int64_t count);
// A code's octal digits read as a decimal number: 0o754 gives 754.
std::int64_t octalAsDecimal(std::uint32_t code);

} // namespace corvane::engine::DCS
