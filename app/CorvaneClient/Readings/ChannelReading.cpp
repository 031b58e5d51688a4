/*
 * Turns a channel's meter records into smoothed values and stable words, and formats times and
 * squelch margins as text. ChannelReading::fold drives the first part: it smooths a level through
 * Ballistics, then passes the result to the word classifiers with the previous word, so that a
 * value near a threshold doesn't make the word flicker. That makes the reading depend on the order
 * of the records. The text functions at the end keep no state.
 */
#include "CorvaneClient/Readings/ChannelReading.hpp"

#include "CorvaneClient/Text/FixedText.hpp"

#include <cmath>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

// NaN never equals itself, so plain == would make two readings without a value differ.
bool same(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Whole units, halves away from zero; finite, non-negative arguments only.
int64_t rounded(double x) {
    return static_cast<int64_t>(std::round(x));
}

std::string twoDigits(int64_t v) {
    return (v < 10 ? "0" : "") + std::to_string(v);
}

// Also keeps NaN and infinities out of the integer conversions, where the result would be
// undefined.
bool usable(double x) {
    return std::isfinite(x) && x >= 0;
}

} // namespace

// Rises are taken at once, falls decay toward x. With a release of 0.3 s, a drop from 20 to 10
// after 0.3 s gives 10 + 10 * e^-1, about 13.7. The first value is taken as it is, since comparing
// with the NaN start is false. A clock that runs backwards also takes x directly.
double Ballistics::fold(double x, double atSeconds) {
    // Leaves lastSeconds alone too, so the next finite value decays over the whole gap.
    if (!std::isfinite(x)) {
        return value;
    }
    const double prev = value;
    const double dt = atSeconds - lastSeconds;
    lastSeconds = atSeconds;
    double next = x;
    if (x < prev && std::isfinite(prev) && std::isfinite(dt) && dt >= 0 && dt <= 2 && releaseSeconds > 0) {
        next = x + (prev - x) * std::exp(-dt / releaseSeconds);
    }
    value = next;
    return value;
}

// Forgets value and time but keeps the release, so the next finite value is taken without decay.
void Ballistics::reset() {
    *this = Ballistics(releaseSeconds);
}

bool operator==(const Ballistics& a, const Ballistics& b) {
    return a.releaseSeconds == b.releaseSeconds && same(a.value, b.value) &&
           same(a.lastSeconds, b.lastSeconds);
}

// Weakest first, in the enum's order: of() indexes this list by the number of thresholds reached.
const std::vector<SignalWord> SignalWords::all = {SignalWord::notAudible, SignalWord::veryWeak,
                                                  SignalWord::weak, SignalWord::fair, SignalWord::strong};

std::string SignalWords::word(SignalWord w) {
    switch (w) {
    case SignalWord::notAudible:
        return "Not audible";
    case SignalWord::veryWeak:
        return "Very weak";
    case SignalWord::weak:
        return "Weak";
    case SignalWord::fair:
        return "Fair";
    case SignalWord::strong:
        return "Strong";
    }
    return {};
}

std::optional<SignalWord> SignalWords::named(std::string_view text) {
    for (SignalWord w : all) {
        if (word(w) == text) {
            return w;
        }
    }
    return std::nullopt;
}

// The enum value picks the neighbouring thresholds: weak is 2, giving 8 to 14. The outer words are
// open-ended, so the ranges cover every level without gaps.
std::pair<double, double> SignalWords::bandDB(SignalWord w) {
    const auto i = static_cast<size_t>(w);
    const double inf = std::numeric_limits<double>::infinity();
    return {i == 0 ? -inf : thresholdsDB[i - 1], i == 4 ? inf : thresholdsDB[i]};
}

std::optional<SignalWord> SignalWords::of(std::optional<double> overNoiseDB) {
    if (!overNoiseDB || std::isnan(*overNoiseDB)) {
        return std::nullopt;
    }
    // A level equal to a threshold counts as reaching it: 14 dB reaches 3, 8 and 14, so the index
    // is 3, fair.
    size_t reached = 0;
    for (double t : thresholdsDB) {
        reached += *overNoiseDB >= t ? 1 : 0;
    }
    return all[reached];
}

std::optional<SignalWord> SignalWords::of(std::optional<double> overNoiseDB,
                                          std::optional<SignalWord> previous) {
    const auto w = of(overNoiseDB);
    if (!w || !previous || *previous == *w) {
        return w;
    }
    const auto [lo, hi] = bandDB(*previous);
    const double x = *overNoiseDB;
    // The previous word's range is widened by 1.5 dB on both sides. Weak therefore holds from 6.5
    // up to, but not including, 15.5 dB; outside that the plain word applies, even if it is
    // several steps away.
    return lo - hysteresisDB <= x && x < hi + hysteresisDB ? previous : w;
}

std::string TuningWords::word(TuningWord w) {
    switch (w) {
    case TuningWord::centred:
        return "Centred";
    case TuningWord::offTuneLow:
        return "Off tune \u00b7 low";
    case TuningWord::offTuneHigh:
        return "Off tune \u00b7 high";
    }
    return {};
}

std::optional<TuningWord> TuningWords::of(double e, uint32_t bandwidthHz) {
    // An error of exactly 0 counts as no measurement, not as centred.
    if (e == 0 || std::isnan(e) || bandwidthHz == 0) {
        return std::nullopt;
    }
    // The limit itself is still centred: at 12,500 Hz bandwidth, that is up to 1250 Hz either way.
    if (std::abs(e) <= bandwidthHz * offTuneFraction) {
        return TuningWord::centred;
    }
    return e > 0 ? TuningWord::offTuneHigh : TuningWord::offTuneLow;
}

// Going off tune takes more than 0.12 of the bandwidth, coming back about 0.08 or less. At 12,500
// Hz a centred signal stays centred up to 1500 Hz, and an off-tune one becomes centred again near
// 1000 Hz.
std::optional<TuningWord> TuningWords::of(double e, uint32_t bandwidthHz,
                                          std::optional<TuningWord> previous) {
    const auto w = of(e, bandwidthHz);
    if (!w || !previous || *previous == *w) {
        return w;
    }
    const double b = bandwidthHz;
    const double f = std::abs(e) / b;
    const TuningWord side = e > 0 ? TuningWord::offTuneHigh : TuningWord::offTuneLow;
    if (isOffTune(*previous)) {
        // Past the plain limit the current sign decides, so a jump from high to low changes the
        // word at once.
        if (std::abs(e) > b * offTuneFraction) {
            return side;
        }
        if (f <= offTuneFraction - hysteresisFraction) {
            return TuningWord::centred;
        }
        // An error that crossed the centre is not held on the side it left.
        return *previous == side ? *previous : side;
    }
    // Here the previous word is centred and w is off tune, so only the wider limit is left to
    // test.
    return f > offTuneFraction + hysteresisFraction ? w : TuningWord::centred;
}

std::string DeviationWords::word(DeviationWord w) {
    switch (w) {
    case DeviationWord::quiet:
        return "Quiet";
    case DeviationWord::normal:
        return "Normal";
    case DeviationWord::overdeviating:
        return "Overdeviating";
    }
    return {};
}

std::optional<double> DeviationWords::nominalHz(v1::DemodMode mode, uint32_t bandwidthHz) {
    if (mode == v1::WFM) {
        return 75000.0;
    }
    if (mode == v1::NFM && bandwidthHz != 0) {
        return bandwidthHz / 5.0;
    }
    return std::nullopt;
}

// Uses the same nominal deviations as nominalHz, so the two have to change together. For NFM at
// 12,500 Hz the nominal is 2500 Hz: below 1000 Hz is quiet, above 3250 Hz is overdeviating, and
// both limits count as normal.
std::optional<DeviationWord> DeviationWords::of(double d, v1::DemodMode mode, uint32_t bandwidthHz) {
    if (d == 0 || std::isnan(d) || bandwidthHz == 0 || (mode != v1::NFM && mode != v1::WFM)) {
        return std::nullopt;
    }
    const double r = mode == v1::WFM ? d / 75000 : d / (bandwidthHz / 5.0);
    if (r < quietFraction) {
        return DeviationWord::quiet;
    }
    return r > overFraction ? DeviationWord::overdeviating : DeviationWord::normal;
}

void ChannelReading::fold(const v1::Meter& meter, double t, const std::string& id,
                          std::optional<double> floorDB, v1::DemodMode mode, uint32_t bandwidthHz) {
    if (!channelID || *channelID != id) {
        *this = ChannelReading();
        channelID = id;
    }
    // Runs before the squelch test, so signal strength keeps updating while the channel is muted.
    // Without a floor or a finite power the last strength stays.
    if (floorDB && std::isfinite(meter.power_dbfs())) {
        overNoiseDB = signal.fold(meter.power_dbfs() - *floorDB, t);
        signalWord = SignalWords::of(overNoiseDB, signalWord);
    }
    const bool wasLive = isLive;
    isLive = meter.squelch_open();
    if (!isLive) {
        // A closed squelch leaves the last tuning and deviation values in place.
        return;
    }
    // On reopening, the deviation starts afresh, so a new transmission doesn't decay from the peak
    // of the one before.
    if (!wasLive) {
        deviation.reset();
    }
    // Used here only to test whether the error is usable; a zero or NaN keeps the earlier reading.
    // The word itself carries hysteresis only within one open period.
    if (TuningWords::of(meter.freq_error_hz(), bandwidthHz)) {
        freqErrorHz = meter.freq_error_hz();
        tuningWord = TuningWords::of(freqErrorHz, bandwidthHz, wasLive ? tuningWord : std::nullopt);
    }
    if (!DeviationWords::of(meter.deviation_hz(), mode, bandwidthHz)) {
        return;
    }
    deviationHz = deviation.fold(meter.deviation_hz(), t);
    // Judged from the smoothed deviation, so the word falls back gradually after a peak.
    deviationWord = DeviationWords::of(deviationHz, mode, bandwidthHz);
}

double ChannelReading::squelchOverNoiseDB(double squelchDB, std::optional<double> floorDB) {
    if (!std::isfinite(squelchDB) || !floorDB || !std::isfinite(*floorDB)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return squelchDB - *floorDB;
}

bool operator==(const ChannelReading& a, const ChannelReading& b) {
    return a.channelID == b.channelID && same(a.overNoiseDB, b.overNoiseDB) && a.signalWord == b.signalWord &&
           same(a.freqErrorHz, b.freqErrorHz) && a.tuningWord == b.tuningWord &&
           same(a.deviationHz, b.deviationHz) && a.deviationWord == b.deviationWord && a.isLive == b.isLive &&
           a.signal == b.signal && a.deviation == b.deviation;
}

std::string Reading::ago(double seconds) {
    if (!usable(seconds)) {
        return std::string(absent);
    }
    // Cuts off rather than rounds, so 59.9 is still "59 s ago" and 119 is "1 min ago".
    const auto s = static_cast<int64_t>(seconds);
    if (s <= 59) {
        return std::to_string(s) + " s ago";
    }
    if (s >= 3600) {
        return std::to_string(s / 3600) + " h ago";
    }
    return std::to_string(s / 60) + " min ago";
}

std::string Reading::seconds(double value) {
    if (!usable(value)) {
        return std::string(absent);
    }
    // Rounds to tenths before choosing the format, so 59.96 becomes "1:00.0" and never "60.0 s".
    // 75.3 gives 753 tenths: 1 minute and 153 tenths, "1:15.3".
    const int64_t t = rounded(value * 10);
    if (t >= 600) {
        const int64_t rest = t % 600;
        return std::to_string(t / 600) + ":" + twoDigits(rest / 10) + "." + std::to_string(rest % 10);
    }
    return std::to_string(t / 10) + "." + std::to_string(t % 10) + " s";
}

std::string Reading::relative(double secondsAgo) {
    if (!usable(secondsAgo)) {
        return std::string(absent);
    }
    // Rounding comes first here too, so 3599.6 moves to the form with hours.
    const int64_t s = rounded(secondsAgo);
    const std::string minus = "\u2212";
    if (s < 3600) {
        return minus + std::to_string(s % 3600 / 60) + ":" + twoDigits(s % 60);
    }
    return minus + std::to_string(s / 3600) + ":" + twoDigits(s % 3600 / 60) + ":" + twoDigits(s % 60);
}

std::string SquelchCaption::words(double squelchDB, double powerDB, bool open, bool isShort) {
    // Tested before the squelch, so a missing power is reported even when the squelch is off.
    if (!std::isfinite(powerDB)) {
        return isShort ? "no signal yet" : "no signal measured yet";
    }
    if (!std::isfinite(squelchDB)) {
        return isShort ? "open \u00b7 off" : "open \u00b7 squelch off";
    }
    // The open flag sets the direction of the subtraction: open at -48 dB with the squelch at -60
    // gives 12 dB above the marker.
    const std::string margin = fixedText(open ? powerDB - squelchDB : squelchDB - powerDB, 0) + " dB";
    const std::string head = std::string(open ? "open" : "muted") + " \u00b7 " + margin;
    return isShort ? head : head + (open ? " above" : " below") + " the marker";
}

} // namespace corvane::app
