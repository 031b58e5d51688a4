#pragma once

#include <corvane/v1/telemetry.pb.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

// One meter band: the half-open range [loHz, hiHz) around its centre.
struct LevelsBand {
    double centerHz = 0;
    double loHz = 0;
    double hiHz = 0;
};

// The band sets a meter can show.
std::vector<LevelsBand> levelsOctaveBands();
std::vector<LevelsBand> levelsNarrowBands();
std::vector<LevelsBand> levelsThirdBands();
// The set for a view whose usable width (less the box) is w.
std::vector<LevelsBand> levelsBandsFor(int usableWidth, bool third);

// The level of one band in one spectrum row whose bin i is centred at i x binHz.
double levelsBandDb(const std::vector<double>& bins, double binHz, const LevelsBand& band);
// "63", "315", "1k", "1.25k", "16k".
std::string levelsBandLabel(double hz);
// The meter scale: 0 dBFS at the top, -24 at 3.6/7.6 of the height, -60 at the bottom.
double levelsFrac(double db);

using Seconds = std::chrono::duration<double>;

// One meter column with its ballistics: the bar, its hanging peak cap and its OVER mark.
struct LevelsBar {
    double db = -120;
    double cap = -120;
    Seconds capHeld{0};
    Seconds over{0};

    void update(Seconds elapsed, double level);
    // Shows the level as it is: no ballistics, no cap.
    void still(double level);
};

// Everything one picture of the meter shows.
struct LevelsFrame {
    std::vector<LevelsBar> bands;
    LevelsBar rms;
    LevelsBar peak;
    double rmsDb = std::numeric_limits<double>::quiet_NaN();
    double peakDb = std::numeric_limits<double>::quiet_NaN();
    v1::AudioTap tap = v1::TAP_AUDIO;
    std::string what;
    uint32_t fullScaleHz = 0;
    bool squelchOpen = false;
    bool squelchKnown = false;
    std::optional<v1::SubAudible> tone;
    std::optional<v1::CaptureLevel> level;
    Seconds over{0}; // the radio's clip mark

    // Folds one row's band levels and the newest meter readings in; watch is the live meter.
    void advance(const std::vector<double>& levels, Seconds elapsed, bool watch);
};

} // namespace corvane::tools::cli
