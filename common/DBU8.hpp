#pragma once

namespace corvane::common {

// The one-byte dB bin format of FFT frames (DB_U8), which the daemon encodes and corv and the app
// decode: code = clamp(round((dB + offset) x scale), 0, 255) and dB = code x step - offset, so the
// codes 0 ... 255 span -120 to +7.5 dB.
namespace DBU8 {

// dB added before encoding: code 0 is -120 dBFS.
inline constexpr float offset = 120.0f;
// Codes per dB.
inline constexpr float scale = 2.0f;
// dB per code.
inline constexpr float step = 0.5f;

static_assert(scale * step == 1.0f, "a code decodes to the level it was encoded from");

} // namespace DBU8

} // namespace corvane::common
