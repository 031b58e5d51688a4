#include "CorvaneServer/Jobs/JobTexts.hpp"

#include <fmt/format.h>

namespace corvane::server {

std::string fmtMHz(std::uint64_t hz) {
    const double value = static_cast<double>(hz);
    if (hz >= 1'000'000'000)
        return fmt::format("{:.3f} GHz", value / 1e9);
    if (hz >= 1'000'000)
        return fmt::format("{:.3f} MHz", value / 1e6);
    if (hz >= 1'000)
        return fmt::format("{:.3f} kHz", value / 1e3);
    return fmt::format("{} Hz", hz);
}

} // namespace corvane::server
