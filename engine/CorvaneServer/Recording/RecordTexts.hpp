#pragma once

#include <cstdint>
#include <string>

namespace corvane::server {

// "42 s", or "1 m 05 s" from 60 s on; seconds rounded half away from zero.
std::string elapsedText(double seconds);
// "1023 B", "1 KB", "1.0 MB", "1.0 GB".
std::string bytesText(std::uint64_t bytes);
// ", 40 ms dropped in 1 gap", ", 1.2 s dropped in 3 gaps"; empty when nothing was counted.
std::string droppedText(std::int64_t gaps, std::uint64_t samples, std::uint64_t captureRateHz);
// "1 part was kept", "3 parts were kept", "nothing was written".
std::string keptText(std::size_t parts);

} // namespace corvane::server
