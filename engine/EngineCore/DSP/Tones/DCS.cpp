/*
 * Does the parity and bit-order arithmetic for 23-bit DCS words; encode appends the remainder from
 * syndrome, which makes its result pass isCodeword.
 */
#include "EngineCore/DSP/Tones/DCS.hpp"

#include "EngineCore/Precondition.hpp"

namespace corvane::engine::DCS {

std::uint32_t syndrome(std::uint32_t word) {
    std::uint32_t r = word & wordMask;
    // Long division over GF(2): each set bit from 22 down to 11 is cancelled by the shifted
    // generator, leaving 11 bits.
    for (int bit = wordBits - 1; bit >= 11; --bit)
        if (r & (1u << bit))
            r ^= generator << (bit - 11);
    return r;
}

bool isCodeword(std::uint32_t word) {
    return syndrome(word) == 0;
}

std::uint32_t encode(std::uint32_t code) {
    precondition(code <= 0777, "a DCS code has nine bits");
    std::uint32_t data = 0;
    for (int i = 0; i < 9; ++i)
        if (code & (1u << i))
            data |= 1u << (22 - i);
    data |= 1u << 11;
    return data | syndrome(data);
}

std::uint32_t rotate(std::uint32_t word, std::int64_t count) {
    // The second modulo lifts negative counts: -1 becomes 22.
    const auto n = static_cast<unsigned>(((count % wordBits) + wordBits) % wordBits);
    const std::uint32_t w = word & wordMask;
    if (n == 0)
        return w;
    return ((w << n) | (w >> (wordBits - n))) & wordMask;
}

std::int64_t octalAsDecimal(std::uint32_t code) {
    return ((code >> 6) & 7) * 100 + ((code >> 3) & 7) * 10 + (code & 7);
}

} // namespace corvane::engine::DCS
