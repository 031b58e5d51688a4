/*
 * Turns a spectrum row into one level per frequency band, a level into its place and figure on a
 * meter, and a series of levels into a moving bar with a peak cap. The band levels and the bar
 * position are worked out by the tools functions; the timing of the bar is kept here. A bar
 * carries its state from one update to the next, so its readings must arrive in time order for the
 * fall rates to hold.
 */
#include "CorvaneClient/Readings/LevelMeter.hpp"

#include "CorvaneClient/Text/FixedText.hpp"
#include "pkg/corvane/MeterLevels.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvane::app {
namespace {

// A whole value as an integer, any other as the shortest decimal that reads back the same.
std::string shortest(double value) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

bool sameTime(double a, double b) {
    // NaN never equals itself, so two bars that have not been updated yet would otherwise compare
    // unequal.
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

const std::vector<double> BandLevels::octaveCentresHz = {63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

std::string BandLevels::Band::label() const {
    return centreHz < 1000 ? shortest(centreHz) : shortest(centreHz / 1000) + "k";
}

BandLevels::BandLevels(const std::vector<double>& centresHz, double edge) {
    for (double c : centresHz) {
        bands.emplace_back(c, edge);
    }
    // Keeps levelsDB as long as bands, which measure relies on when it writes by band index.
    levelsDB.assign(bands.size(), floorDB);
}

void BandLevels::measure(const std::vector<float>& row, double binHz) {
    for (size_t i = 0; i < bands.size(); ++i) {
        levelsDB[i] = level(bands[i], row, binHz);
    }
}

void BandLevels::reset() {
    std::fill(levelsDB.begin(), levelsDB.end(), floorDB);
}

double BandLevels::level(const Band& band, const std::vector<float>& row, double binHz) {
    return tools::BandLevelDB(row, binHz, band.loHz, band.hiHz, band.centreHz);
}

double LevelScale::fraction(double db) {
    return tools::MeterFraction(db);
}

std::string LevelScale::number(double db) {
    if (!std::isfinite(db)) {
        return "\u2014";
    }
    if (db <= silentDB) {
        return "\u2013";
    }
    std::string text = fixedText(db, 0); // ties to even, as "%.0f"
    if (!text.empty() && text.front() == '-') {
        text.replace(0, 1, "\u2212");
    }
    return text;
}

void LevelBar::update(double db, double atSeconds) {
    const double previous = lastSeconds;
    // A time that is not finite leaves the last good one in place. The first update, a bad time
    // and a step backwards all count as zero elapsed seconds, so the bar can rise but not sink.
    if (std::isfinite(atSeconds)) {
        lastSeconds = atSeconds;
    }
    const double dt = atSeconds - previous;
    updateElapsed(db, std::isfinite(dt) && dt >= 0 ? dt : 0);
}

void LevelBar::updateElapsed(double db, double elapsedSeconds) {
    const double x = std::isnan(db) ? BandLevels::floorDB : db;
    const double dt = elapsedSeconds > 0 ? elapsedSeconds : 0;
    const double fall = levelDB - releaseDBPerSecond * dt;
    // From -10 dB with a reading of -40, half a second gives a fall to -20, which is shown; after
    // two seconds the fall would reach -50, so the reading itself is shown.
    levelDB = x <= fall && levelDB > x ? fall : x;
    if (capDB <= x) {
        capDB = x;
        capHeldSeconds = 0;
        return;
    }
    capHeldSeconds += dt;
    // The small margin keeps rounding in the summed steps from ending the hold early. The step
    // that crosses the limit falls for its whole length: 1.4 s held plus a 0.2 s step lowers the
    // cap by 2 dB, though never below the bar.
    if (capHeldSeconds > capHoldSeconds + 1e-6) {
        capDB = std::max(capDB - capFallDBPerSecond * dt, levelDB);
    }
}

bool operator==(const LevelBar& a, const LevelBar& b) {
    return a.levelDB == b.levelDB && a.capDB == b.capDB && a.capHeldSeconds == b.capHeldSeconds &&
           sameTime(a.lastSeconds, b.lastSeconds);
}

} // namespace corvane::app
