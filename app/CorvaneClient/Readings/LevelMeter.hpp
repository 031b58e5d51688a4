#pragma once

#include <limits>
#include <string>
#include <vector>

namespace corvane::app {

// Octave-band levels of one row of a channel's audio spectrum (bin 0 at 0 Hz).
struct BandLevels {
    static constexpr double floorDB = -120;
    static constexpr double windowENBW = 1.5;
    static constexpr double octaveEdge = 1.4142135623730951;
    static const std::vector<double> octaveCentresHz;

    // The half-open range [loHz, hiHz) around a centre.
    struct Band {
        double centreHz = 0;
        double loHz = 0;
        double hiHz = 0;

        Band() = default;
        Band(double centreHz, double edge)
            : centreHz(centreHz), loHz(centreHz / edge), hiHz(centreHz * edge) {}
        // "63", "62.5", "1k", "2.5k".
        std::string label() const;
        friend bool operator==(const Band&, const Band&) = default;
    };

    std::vector<Band> bands;
    std::vector<double> levelsDB;

    BandLevels(const std::vector<double>& centresHz, double edge);
    void measure(const std::vector<float>& row, double binHz);
    void reset();
    static double level(const Band& band, const std::vector<float>& row, double binHz);

    friend bool operator==(const BandLevels&, const BandLevels&) = default;
};

// Where a level sits on the meter's bar and how its figure reads.
struct LevelScale {
    static constexpr double topDB = 0;
    static constexpr double kneeDB = -24;
    static constexpr double bottomDB = -60;
    static constexpr double fineStepDB = 6;
    static constexpr double coarseStepDB = 10;
    static constexpr double alignmentDB = -18;
    static constexpr double silentDB = -200;

    static double fraction(double db);
    // The whole dB with U+2212 for a minus; "—" without a value, "–" for silence.
    static std::string number(double db);
};

// One bar with a peak cap: it jumps up at once, sinks at most 20 dB a second, and its cap hangs for
// 1.5 s before falling 10 dB a second.
struct LevelBar {
    static constexpr double releaseDBPerSecond = 20;
    static constexpr double capHoldSeconds = 1.5;
    static constexpr double capFallDBPerSecond = 10;

    double levelDB = BandLevels::floorDB;
    double capDB = BandLevels::floorDB;
    double capHeldSeconds = 0;
    double lastSeconds = std::numeric_limits<double>::quiet_NaN();

    void reset() { *this = LevelBar(); }
    void update(double db, double atSeconds);
    void updateElapsed(double db, double elapsedSeconds);

    // NaN last times compare equal, as the fields they stand for.
    friend bool operator==(const LevelBar& a, const LevelBar& b);
};

} // namespace corvane::app
