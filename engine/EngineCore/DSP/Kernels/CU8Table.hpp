#pragma once

#include <array>

namespace corvane::engine {

// The system's one cu8 → float mapping: (b − 127.5) / 127.5 computed in double and rounded to
// float once. Every cu8 conversion (the kernels, the IQ file reader, the capture core) reads this
// table, so a byte means the same float everywhere: 0 → −1, 127 → −0.0039215689,
// 128 → +0.0039215689, 255 → +1.
inline constexpr std::array<float, 256> kCU8ToFloat = [] {
    std::array<float, 256> table{};
    for (int b = 0; b < 256; ++b) {
        table[b] = static_cast<float>((b - 127.5) / 127.5);
    }
    return table;
}();

} // namespace corvane::engine
