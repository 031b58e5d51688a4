/*
 * Measures a spectrum row in octave or third-octave bands and gives the readings the motion of a
 * hardware meter. The band tables choose what is measured, levelsBandDb yields the level of one
 * band, and LevelsFrame::advance hands levels to bars by index, so both lists must follow the same
 * band order. A live meter goes through update, which builds on the state left by the previous
 * row; a single picture goes through still, which discards it.
 */
#include "internal/cli/charts/LevelBands.hpp"

#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "pkg/corvane/MeterLevels.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::tools::cli {

namespace {

// The square root of 2, half an octave each way: the 1000 Hz band runs from about 707 to 1414 Hz.
constexpr double kOctaveEdge = 1.4142135623730951;
constexpr double kFloorDb = -120;
constexpr Seconds kOverFor{2};
constexpr Seconds kCapHang{1.5};
constexpr double kBarFallDbPerS = 20;
constexpr double kCapFallDbPerS = 10;
constexpr double kClipRatio = 0.0001;

std::vector<LevelsBand> bandsOf(std::initializer_list<double> centres, double edge) {
    std::vector<LevelsBand> out;
    for (double c : centres) {
        out.push_back({c, c / edge, c * edge});
    }
    return out;
}

// A NaN level would pass through the comparisons in update and end up in db, so it counts as the
// floor.
double orFloor(double db) {
    return std::isnan(db) ? kFloorDb : db;
}

} // namespace

std::vector<LevelsBand> levelsOctaveBands() {
    return bandsOf({63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000}, kOctaveEdge);
}

std::vector<LevelsBand> levelsNarrowBands() {
    return bandsOf({125, 250, 500, 1000, 2000, 4000}, kOctaveEdge);
}

std::vector<LevelsBand> levelsThirdBands() {
    // Half of a third of an octave each way: 1000 Hz spans about 891 to 1122 Hz.
    static const double edge = std::pow(2.0, 1.0 / 6);
    return bandsOf({63,   80,   100,  125,  160,  200,  250,  315,  400,  500,   630,   800,  1000,
                    1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000},
                   edge);
}

// Width outranks the request: third at 80 columns gives the nine octaves, and below 44 columns
// even those shrink to six.
std::vector<LevelsBand> levelsBandsFor(int usableWidth, bool third) {
    if (usableWidth < 44) {
        return levelsNarrowBands();
    }
    return third && usableWidth >= 100 ? levelsThirdBands() : levelsOctaveBands();
}

double levelsBandDb(const std::vector<double>& bins, double binHz, const LevelsBand& band) {
    return BandLevelDB(std::span<const double>(bins), binHz, band.loHz, band.hiHz, band.centerHz);
}

std::string levelsBandLabel(double hz) {
    return hz < 1000 ? strf("%g", hz) : strf("%gk", hz / 1000);
}

double levelsFrac(double db) {
    return MeterFraction(db);
}

void LevelsBar::update(Seconds elapsed, double level) {
    level = orFloor(level);
    const double s = std::max(0.0, elapsed.count());
    // Rises at once, falls by time: from -10 with a level of -40, 0.05 s later the bar stands at
    // -11.
    db = level >= db ? level : std::max(level, db - kBarFallDbPerS * s);
    if (level >= cap) {
        cap = level;
        capHeld = Seconds{0};
    } else {
        capHeld += Seconds{s};
        // The cap stays put for 1.5 s after it was last reached, then sinks, but not below the
        // bar.
        if (capHeld > kCapHang) {
            cap = std::max(db, cap - kCapFallDbPerS * s);
        }
        cap = std::max(cap, db);
    }
    if (level >= 0) {
        over = kOverFor;
    } else {
        over = std::max(Seconds{0}, over - Seconds{s});
    }
}

void LevelsBar::still(double level) {
    db = orFloor(level);
    cap = kFloorDb;
    capHeld = Seconds{0};
    over = db >= 0 ? kOverFor : Seconds{0};
}

void LevelsFrame::advance(const std::vector<double>& levels, Seconds elapsed, bool watch) {
    // One clipped sample in 10,000 lights the mark, so 100 in a million is enough. The mark ages
    // before the squelch test below, and so runs out even while the bars are frozen.
    if (level && level->total_samples() > 0 &&
        static_cast<double>(level->clipped_samples()) / static_cast<double>(level->total_samples()) >=
            kClipRatio) {
        over = kOverFor;
    } else if (!level || !watch || elapsed >= over) {
        over = Seconds{0};
    } else {
        over -= elapsed;
    }
    if (watch) {
        if (squelchKnown && !squelchOpen) {
            return; // nothing comes through: the bars keep their state
        }
        for (size_t i = 0; i < bands.size() && i < levels.size(); ++i) {
            bands[i].update(elapsed, levels[i]);
        }
        rms.update(elapsed, rmsDb);
        peak.update(elapsed, peakDb);
        return;
    }
    for (size_t i = 0; i < bands.size() && i < levels.size(); ++i) {
        bands[i].still(levels[i]);
    }
    rms.still(rmsDb);
    peak.still(peakDb);
}

} // namespace corvane::tools::cli
