// What the app makes of the daemon's streams and state: readings, meters, spectrum folds, clipping,
// channel following, transmissions, sweeps, the view window, retunes, frequency entry and gain
// preferences. Uses Link/, Text/, Plan/ and Recordings/.
#pragma once

#include <corvane/v1/common.pb.h>
#include <corvane/v1/telemetry.pb.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::app {

// A value that rises at once and falls with an exponential release.
struct Ballistics {
    double releaseSeconds = 0;
    double value = std::numeric_limits<double>::quiet_NaN();
    double lastSeconds = std::numeric_limits<double>::quiet_NaN();

    explicit Ballistics(double releaseSeconds) : releaseSeconds(releaseSeconds) {}
    // A value that is not finite changes nothing; a pause of more than 2 s takes a fall at once.
    double fold(double x, double atSeconds);
    void reset();

    // NaN fields compare equal, as the "no value" they stand for.
    friend bool operator==(const Ballistics& a, const Ballistics& b);
};

enum class SignalWord { notAudible, veryWeak, weak, fair, strong };
enum class TuningWord { centred, offTuneLow, offTuneHigh };
enum class DeviationWord { quiet, normal, overdeviating };

// How far a signal stands above the floor, in five words with 1.5 dB of hysteresis.
struct SignalWords {
    static constexpr double thresholdsDB[4] = {3, 8, 14, 22};
    static constexpr double hysteresisDB = 1.5;
    static const std::vector<SignalWord> all;

    static std::string word(SignalWord w);
    static std::optional<SignalWord> named(std::string_view text);
    // The half-open range [from, to) of the word.
    static std::pair<double, double> bandDB(SignalWord w);
    static std::optional<SignalWord> of(std::optional<double> overNoiseDB);
    static std::optional<SignalWord> of(std::optional<double> overNoiseDB,
                                        std::optional<SignalWord> previous);
};

// Whether a signal sits on the channel's centre: off tune beyond a tenth of the bandwidth.
struct TuningWords {
    static constexpr double offTuneFraction = 0.1;
    static constexpr double hysteresisFraction = 0.02;

    static std::string word(TuningWord w);
    static bool isOffTune(TuningWord w) { return w != TuningWord::centred; }
    static std::optional<TuningWord> of(double freqErrorHz, uint32_t bandwidthHz);
    // An off-tune word is kept in the hysteresis band only while the error stays on its side.
    static std::optional<TuningWord> of(double freqErrorHz, uint32_t bandwidthHz,
                                        std::optional<TuningWord> previous);
};

// How strongly an FM signal deviates against the mode's nominal deviation.
struct DeviationWords {
    static constexpr double quietFraction = 0.4;
    static constexpr double overFraction = 1.3;

    static std::string word(DeviationWord w);
    static std::optional<double> nominalHz(corvane::v1::DemodMode mode, uint32_t bandwidthHz);
    static std::optional<DeviationWord> of(double deviationHz, corvane::v1::DemodMode mode,
                                           uint32_t bandwidthHz);
};

// The smoothed reading of one channel from its meter records.
struct ChannelReading {
    static constexpr double signalReleaseSeconds = 0.3;
    static constexpr double deviationReleaseSeconds = 0.4;

    std::optional<std::string> channelID;
    double overNoiseDB = std::numeric_limits<double>::quiet_NaN();
    std::optional<SignalWord> signalWord;
    double freqErrorHz = std::numeric_limits<double>::quiet_NaN();
    std::optional<TuningWord> tuningWord;
    double deviationHz = std::numeric_limits<double>::quiet_NaN();
    std::optional<DeviationWord> deviationWord;
    bool isLive = false;
    Ballistics signal{signalReleaseSeconds};
    Ballistics deviation{deviationReleaseSeconds};

    // Another channel's record starts the reading over.
    void fold(const corvane::v1::Meter& meter, double atSeconds, const std::string& channelID,
              std::optional<double> floorDB, corvane::v1::DemodMode mode, uint32_t bandwidthHz);
    static double squelchOverNoiseDB(double squelchDB, std::optional<double> floorDB);

    friend bool operator==(const ChannelReading& a, const ChannelReading& b);
};

// Durations, ages and relative times for people; "—" for a value that is negative or not finite.
struct Reading {
    static constexpr std::string_view absent = "\u2014";

    // "59 s ago", "1 min ago", "25 h ago".
    static std::string ago(double seconds);
    // "10.0 s", "1:15.3".
    static std::string seconds(double value);
    // "−0:00", "−1:05", "−1:02:05".
    static std::string relative(double secondsAgo);
};

struct SquelchCaption {
    // "muted · 12 dB below the marker", short "muted · 12 dB".
    static std::string words(double squelchDB, double powerDB, bool open, bool isShort);
};

} // namespace corvane::app
