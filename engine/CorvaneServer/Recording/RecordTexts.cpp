/*
 * Formats durations, byte counts, sample losses and part counts as short English text, each
 * function working from its arguments alone.
 */
#include "CorvaneServer/Recording/RecordTexts.hpp"

#include <cmath>

#include <fmt/format.h>

namespace corvane::server {

std::string elapsedText(double seconds) {
    // Rounds before splitting into minutes, so 59.6 reads "1 m 00 s" rather than "60 s"; negative
    // input counts as zero.
    const auto s = static_cast<std::int64_t>(std::round(std::max(seconds, 0.0)));
    if (s > 59)
        return fmt::format("{} m {:02d} s", s / 60, s % 60);
    return fmt::format("{} s", s);
}

std::string bytesText(std::uint64_t bytes) {
    // Units step by 1024 despite their decimal labels: 1572864 bytes read "1.5 MB".
    constexpr std::uint64_t kib = 1024;
    const auto n = static_cast<double>(bytes);
    if (bytes >= kib * kib * kib)
        return fmt::format("{:.1f} GB", n / static_cast<double>(kib * kib * kib));
    if (bytes < kib)
        return fmt::format("{} B", bytes);
    if (bytes < kib * kib)
        return fmt::format("{:.0f} KB", n / static_cast<double>(kib));
    return fmt::format("{:.1f} MB", n / static_cast<double>(kib * kib));
}

std::string droppedText(std::int64_t gaps, std::uint64_t samples, std::uint64_t captureRateHz) {
    // The zero-rate check also guards the division below.
    if (gaps <= 0 || captureRateHz == 0)
        return {};
    const double seconds = static_cast<double>(samples) / static_cast<double>(captureRateHz);
    // 1920 samples at 48000 Hz are 0.04 s, below the switch to seconds, so "40 ms".
    const std::string lost =
        seconds >= 0.1 ? fmt::format("{:.1f} s", seconds) : fmt::format("{:.0f} ms", seconds * 1000);
    return fmt::format(", {} dropped in {} gap{}", lost, gaps, gaps == 1 ? "" : "s");
}

std::string keptText(std::size_t parts) {
    if (parts == 0)
        return "nothing was written";
    return parts == 1 ? "1 part was kept" : fmt::format("{} parts were kept", parts);
}

} // namespace corvane::server
