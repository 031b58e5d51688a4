#pragma once

#include "common/DcsCodes.hpp"

#include <cstdint>

namespace corvane::engine::DCS {

inline constexpr double bitRateHz = 134.4;
inline constexpr int wordBits = 23;
inline constexpr std::uint32_t wordMask = 0x7FFFFF;
// x^11 + x^9 + x^7 + x^6 + x^5 + x + 1
inline constexpr std::uint32_t generator = 0xAE3;

// The standard codes, nine-bit values (three octal digits).
inline constexpr const auto& standardCodes = common::dcsCodes;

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
