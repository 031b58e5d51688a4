#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::server {

// The 44-byte header of a recording's WAV part, and the two operations on it that the writer and the
// store's crash repair need.
namespace WAVHeader {

constexpr std::size_t size = 44;

// RIFF size is 0 while `dataBytes` is 0, otherwise dataBytes + 36. Callers keep the values within their
// fields (channels x bits below 65,536, the byte rate and dataBytes + 36 below 2^32).
std::array<std::uint8_t, size> header(std::uint32_t sampleRate, std::uint16_t channels,
                                      std::uint16_t bitsPerSample, std::uint32_t dataBytes);

// Sets the RIFF size and data length from the file's size; a file of 44 bytes or less is left alone.
// Throws std::system_error naming the path.
void patchLengths(const std::string& path);

// Whether a file of more than 44 bytes has a data length other than its size - 44. Never fails: every
// problem (missing, short, unreadable) answers false.
bool needsRepair(const std::string& path) noexcept;

} // namespace WAVHeader

} // namespace corvane::server
