#include "CorvaneClient/Readings/SquelchWords.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace corvane::app {

std::string SquelchWords::shortWords(double levelDB, bool automatic) {
    if (!std::isfinite(levelDB)) {
        return "sq off";
    }
    if (automatic) {
        return "sq auto";
    }
    // Halves away from zero; a level rounding to 0 carries no sign.
    const double rounded = std::round(levelDB);
    if (rounded == 0) {
        return "sq 0";
    }
    // to_chars: any magnitude, and C digits whatever the process locale.
    std::array<char, 512> buf{};
    const auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(rounded), std::chars_format::fixed, 0);
    const std::string digits(buf.data(), ec == std::errc() ? end : buf.data());
    return rounded < 0 ? "sq \u2212" + digits : "sq " + digits;
}

} // namespace corvane::app
