#pragma once

#include "CorvaneClient/Link/CorvaneError.hpp"
#include "CorvaneClient/Link/FftRow.hpp"
#include "CorvaneClient/Readings/Clipping.hpp"
#include "CorvaneClient/Readings/LevelMeter.hpp"
#include "CorvaneClient/Readings/SpectrumFold.hpp"
#include "CorvaneClient/Readings/Transmissions.hpp"
#include "CorvaneClient/Display/WaterfallBuffer.hpp"

#include <corvane/v1/bulk.pb.h>
#include <corvane/v1/control.pb.h>
#include <corvane/v1/telemetry.pb.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the live feeds decide and fold, without their streams: each feed object owns one of these
// and opens, drains and ends the stream the model asks for.
namespace corvane::app {

// A feed's log line: category and message.
using FeedLog = std::function<void(std::string_view, std::string_view)>;

// Counts the waterfall's row events and draw intervals; a trace sink, when set, sees each one.
class WaterfallSignposts {
public:
    static WaterfallSignposts& shared();

    void row(std::uint64_t seq);
    void draw(std::uint64_t seq, double seconds);
    std::uint64_t rows() const { return rows_; }
    std::uint64_t draws() const { return draws_; }
    // "row seq=12", "draw seq=12 0.000213 s".
    std::function<void(std::string_view)> trace;

private:
    std::uint64_t rows_ = 0;
    std::uint64_t draws_ = 0;
};

// The capture's gain settings as a stream was started with them.
struct GainSignature {
    std::string element;
    double db = 0;
    bool automatic = false;
    friend bool operator==(const GainSignature&, const GainSignature&) = default;

    // Sorted by element name, equal names in their order.
    static std::vector<GainSignature> of(const corvane::v1::Capture& capture);
};

// What a follow asks of the stream behind a feed.
enum class FeedFollow { stop, keep, restart };

// The capture's spectrum: the newest row, max hold, smoothed median, held floor and the ring.
struct SpectrumFeedModel {
    static constexpr std::uint32_t bins = 2048;
    static constexpr double rowsPerSecond = 30.0;
    static constexpr std::size_t buffer = 8;
    static constexpr std::int64_t summaryEvery = 900;
    static constexpr float medianWeight = 0.1f;

    std::vector<float> latest;
    MaxHold hold;
    HeldFloor heldFloor;
    float medianDB = std::numeric_limits<float>::quiet_NaN();
    std::int64_t rows = 0;
    std::int64_t gaps = 0;
    std::optional<corvane::v1::StreamDescriptor> descriptor;
    std::optional<CorvaneError> error;
    WaterfallBuffer waterfall;
    std::optional<std::string> subscribedCapture;
    std::uint64_t subscribedRate = 0;
    std::vector<GainSignature> subscribedGains;
    FeedLog log;

    // streamHeld: a stream task exists, running or finished. keep may have reset the folds (a
    // gain change); restart and stop leave the bookkeeping to subscribe() and stopped().
    FeedFollow follow(const std::optional<corvane::v1::Capture>& capture, bool connected, bool streamHeld);
    // Records the capture a new stream follows; the folds start afresh.
    void subscribe(const corvane::v1::Capture& capture);
    void stopped();
    void resetFolds();
    void clearMaxHold() { hold.reset(); }

    // The daemon answered: a new subscription is a fresh start, so an earlier failure goes.
    void opened(const corvane::v1::StreamDescriptor& answer);
    void ingest(const FFTRow& row);
    // The rows ended (no error) or the subscription or rows failed.
    void ended(const std::optional<CorvaneError>& failure);

    // The held floor plus 6 dB: the cold end of the waterfall's ramp; NaN while unknown.
    float rampFloorDB() const;
    // "fft strm_1: 2048 bins, 30.0 rows/s, DB_U8, centre 446000000 span 2400000".
    static std::string openedLine(const corvane::v1::StreamDescriptor& answer);
};

// The capture's clipping reports.
struct CaptureLevelModel {
    static constexpr std::size_t buffer = 64;

    std::optional<corvane::v1::CaptureLevel> level;
    std::optional<corvane::v1::SampleTime> time;
    std::optional<CorvaneError> error;
    std::optional<std::string> capture;

    FeedFollow follow(const std::optional<std::string>& captureID, bool connected, bool streamHeld) const;
    void subscribe(const std::string& captureID);
    void stopped();
    // False for a message of another kind.
    bool fold(const corvane::v1::TelemetryMsg& message);
    static corvane::v1::TelemetrySubscription subscription(const std::string& captureID);
};

// The held channel's meters, squelch transitions and tones, and the transmissions they make.
struct ChannelTelemetryModel {
    static constexpr std::size_t buffer = 64;
    static constexpr std::int64_t meterLineEvery = 300;

    struct Target {
        std::optional<std::string> channelID;
        std::optional<int64_t> offsetHz;
        std::optional<uint64_t> centerHz;
        std::optional<corvane::v1::DemodMode> mode;
        std::uint64_t captureRate = 0;
        // The app's own move of the capture's centre is in flight: a centre change with the same
        // offset is not a retune.
        bool centreMoveInFlight = false;
        friend bool operator==(const Target&, const Target&) = default;
    };

    std::optional<corvane::v1::Meter> meter;
    TransmissionLogs logs;
    std::optional<corvane::v1::SampleTime> newestTime;
    std::optional<corvane::v1::SampleTime> tunedAt;
    std::optional<CorvaneError> error;
    std::function<void(const corvane::v1::Meter&, double)> onMeter;
    std::uint64_t captureRate = 0;
    std::optional<std::string> lastTone;
    std::int64_t meters = 0;
    std::optional<std::string> channel;
    ChannelFrequencyWatch frequency;
    FeedLog log;

    // keep and restart have done the frequency watch and the log switching; restart wants a new
    // stream, stop wants stopped().
    FeedFollow follow(const Target& target, bool connected, bool streamHeld);
    void stopped();
    void fold(const corvane::v1::TelemetryMsg& message);
    bool mark(Transmission::Marker marker, const corvane::v1::SampleTime& at);
    double seconds(const corvane::v1::SampleTime& at) const;
    static corvane::v1::TelemetrySubscription subscription(const std::string& channelID);

private:
    void observe(const Target& target);
    void showLog(const std::optional<corvane::v1::DemodMode>& mode);
    void foldTone(const corvane::v1::SubAudible& report);
    void logMeter(const corvane::v1::Meter& record);
    void logClose(const corvane::v1::TelemetryMsg& message);
};

// The octave bars of the held channel's audio, with its RMS and peak bars.
struct AudioLevelsModel {
    static constexpr std::uint32_t bins = 1024;
    static constexpr double rowsPerSecond = 20.0;
    static constexpr std::size_t buffer = 2;
    static constexpr std::int64_t rowLineEvery = 600;
    static constexpr double followAgainAfterSeconds = 1.0;
    static constexpr std::size_t rmsBar = 9;
    static constexpr std::size_t peakBar = 10;

    std::vector<LevelBar> storage = std::vector<LevelBar>(11);
    std::int64_t folded = 0;
    double rmsDB = std::numeric_limits<double>::quiet_NaN();
    double peakDB = std::numeric_limits<double>::quiet_NaN();
    std::optional<bool> squelchOpen;
    std::optional<corvane::v1::StreamDescriptor> descriptor;
    std::optional<CorvaneError> error;
    BandLevels levels{BandLevels::octaveCentresHz, BandLevels::octaveEdge};
    double binHz = 0;
    std::uint64_t captureRate = 0;
    std::int64_t rows = 0;
    std::optional<std::string> channel;
    std::optional<corvane::v1::DemodMode> mode;
    std::uint64_t subscribedRate = 0;
    FeedLog log;

    FeedFollow follow(const std::optional<corvane::v1::Channel>& held, std::uint64_t rate, bool shown,
                      bool connected, bool streamHeld);
    void subscribe(const corvane::v1::Channel& held);
    void stopped();
    // Forgets the channel so the next follow subscribes anew; the bars stay.
    void released();
    void opened(const corvane::v1::StreamDescriptor& answer);
    void ingest(const FFTRow& row);
    void meterChanged(const corvane::v1::Meter& record);
    void resetBars();
    void failed(const CorvaneError& failure);
    // Logs the end; the delay before following again (0 or 1 s).
    double endedAfter(double streamSeconds);
};

} // namespace corvane::app
