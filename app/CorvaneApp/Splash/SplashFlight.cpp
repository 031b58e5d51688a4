/*
 * Works out the move and scale that lay one frame over another.
 */
#include "Splash/SplashFlight.hpp"

namespace corvane::app {

std::optional<SplashFlight> SplashFlight::make(const std::optional<QRectF>& from, const std::optional<QRectF>& to) {
    if (!from || !to || from->width() <= 0 || to->width() <= 0) {
        return std::nullopt;
    }
    // Widths 52 and 13 give 0.25.
    return SplashFlight{to->center() - from->center(), to->width() / from->width()};
}

} // namespace corvane::app
