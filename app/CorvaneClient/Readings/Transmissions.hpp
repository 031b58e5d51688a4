#pragma once

#include "CorvaneClient/Plan/SubAudibleTone.hpp"

#include <corvane/v1/common.pb.h>
#include <corvane/v1/telemetry.pb.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

namespace v1 = corvane::v1;

// A moment of a capture: compared or subtracted only within one capture.
struct SampleTime {
    std::string captureID;
    uint64_t sampleIndex = 0;
    static SampleTime from(const v1::SampleTime& t) { return {t.capture_id(), t.sample_index()}; }
    friend bool operator==(const SampleTime&, const SampleTime&) = default;
};

// One logged transmission. Numbers without a value are NaN.
struct Transmission {
    enum class Marker { recordingOn, recordingOff };
    SampleTime start;
    SampleTime end;
    double seconds = 0; // NaN while the capture's rate was unknown
    double peakSNRDB = 0;
    double peakAudioDBFS = 0;
    std::optional<SubAudibleTone> tone;
    std::optional<Marker> startMarker;
    std::optional<Marker> endMarker;
    friend bool operator==(const Transmission&, const Transmission&) = default;
};

// The transmission in progress.
struct OnAir {
    SampleTime since;
    std::optional<SubAudibleTone> tone;
    std::optional<Transmission::Marker> startMarker;
    std::optional<double> peakSNRDB;
    std::optional<double> peakAudioDBFS;

    // Raises the peaks by a meter report's SNR and audio level (NaN ones are skipped).
    void meter(const v1::Meter& meter);
    friend bool operator==(const OnAir&, const OnAir&) = default;
};

// The transmissions heard on one channel at one frequency and mode, built from its squelch, meter and
// sub-audible telemetry.
class TransmissionLog {
public:
    static constexpr size_t capacity = 50;
    static constexpr double shortestSeconds = 0.25;

    TransmissionLog() = default;
    explicit TransmissionLog(std::string channelID) : channelID_(std::move(channelID)) {}

    // One telemetry message of the channel, with the capture's sample rate (0 when unknown).
    void fold(const v1::TelemetryMsg& message, uint64_t captureRate);
    // A recording switched on or off at a time: the part on air so far is logged, and a new period
    // begins at the marker. Whether one began; false (and nothing changes) when it does not fit.
    bool mark(Transmission::Marker marker, const SampleTime& at, uint64_t captureRate);
    // Seconds on air at a time of the same capture.
    std::optional<double> timeOnAir(const SampleTime& at) const;
    // The tone on air, else that of the newest entry ending at or after a time of its capture.
    std::optional<SubAudibleTone> heardTone(const std::optional<SampleTime>& since) const;
    // Nothing on air, no idle tone, the squelch taken as closed; entries and rate stay.
    void dropOpenState();

    const std::string& channelID() const { return channelID_; }
    void setChannelID(std::string id) { channelID_ = std::move(id); }
    const std::vector<Transmission>& closed() const { return closed_; } // newest first
    const std::optional<OnAir>& onAir() const { return onAir_; }
    uint64_t captureRate() const { return captureRate_; }

    friend bool operator==(const TransmissionLog&, const TransmissionLog&) = default;

private:
    void log(Transmission entry);

    std::string channelID_;
    std::vector<Transmission> closed_;
    std::optional<OnAir> onAir_;
    uint64_t captureRate_ = 0;
    std::optional<SubAudibleTone> tone_;
    bool squelchOpen_ = false;
};

// The absolute frequency of the followed channel: capture centre plus channel offset.
class ChannelFrequencyWatch {
public:
    // Whether the absolute frequency changed from a known earlier value. While the app's own centre
    // move is in flight a centre change with the same offset is not a change (the offset follows);
    // otherwise it is, so another client's retune of the capture re-keys the logs.
    bool observe(int64_t offsetHz, std::optional<uint64_t> centerHz, bool ownCentreMoveInFlight);
    const std::optional<uint64_t>& tunedHz() const { return tunedHz_; }
    friend bool operator==(const ChannelFrequencyWatch&, const ChannelFrequencyWatch&) = default;

private:
    std::optional<uint64_t> tunedHz_;
    std::optional<int64_t> offsetHz_;
};

// Every log of the followed channel, one per frequency and mode, the 32 most recently tuned kept.
class TransmissionLogs {
public:
    static constexpr size_t capacity = 32;

    struct Key {
        uint64_t frequencyHz = 0;
        v1::DemodMode mode = v1::DEMOD_MODE_UNSPECIFIED;
        friend auto operator<=>(const Key&, const Key&) = default;
    };

    const TransmissionLog* log() const;
    const TransmissionLog* log(const Key& key) const;
    size_t count() const { return logs_.size(); }
    const std::optional<Key>& current() const { return current_; }

    // Makes a key current for a channel; false only when it already was. A channel moved away while
    // on air leaves its old key waiting for the closing the daemon reports next.
    bool tune(const Key& key, const std::string& channelID);
    void leave();
    void fold(const v1::TelemetryMsg& message, uint64_t captureRate);
    bool mark(Transmission::Marker marker, const SampleTime& at, uint64_t captureRate);

    friend bool operator==(const TransmissionLogs&, const TransmissionLogs&) = default;

private:
    void endWaiting();

    std::map<Key, TransmissionLog> logs_;
    std::vector<Key> order_; // least recently tuned first
    std::optional<Key> current_;
    std::vector<Key> waiting_; // oldest first
};

} // namespace corvane::app
