#pragma once

namespace corvane::app {

// What assistive technologies see of the band rail: its marks as buttons whose press tunes, and
// the thumb as the "View" slider that steps a tenth of the span. Qt asks a factory for them.
struct RailAccessible {
    // Installs the factory once per program.
    static void install();
};

} // namespace corvane::app
