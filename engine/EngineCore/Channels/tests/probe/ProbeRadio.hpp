#pragma once

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "EngineCore/Devices/RadioDevice.hpp"
#include "EngineCore/SampleFormat.hpp"
#include "ProbeInput.hpp"

namespace corvane::engine::probe {

// The probe's fake radio: raw IQ from a file or a pipe, at any centre and rate, delivered flat out
// on a thread of its own. Its stream advances only up to a hold position that the caller moves,
// so that retunes, rate changes and losses land at exact sample times of the input.
class ProbeRadio final : public RadioDevice {
public:
    static constexpr std::uint64_t noHold = std::numeric_limits<std::uint64_t>::max();

    ProbeRadio(std::unique_ptr<ProbeInput> input, SampleFormat format, std::int64_t blockSamples);
    ~ProbeRadio() override;

    DeviceDescriptor descriptor() const override;
    std::vector<GainState> gains() const override { return {}; }
    void open() override;
    void close() noexcept override { stopStreaming(); }
    void tune(std::uint64_t) override {}
    void setSampleRate(std::uint64_t samplesPerSecond) override;
    void setGain(const std::string& element, const GainValue& value) override;
    void startStreaming(const CaptureID& captureID, SampleDelivery delivery) override;
    void stopStreaming() noexcept override;

    // position: input samples, counted from the first one read, that the stream may deliver; 0
    // until this is first called.
    void holdAt(std::uint64_t position);
    // Waits until the stream reached the hold, the input ended or the stream stopped; returns the
    // position then.
    std::uint64_t waitForHold();
    // Input samples consumed so far, delivered or skipped.
    std::uint64_t position() const;
    bool inputEnded() const;

    // The radio vanishes: its stream ends without another delivery and it refuses to open or
    // stream until restore().
    void lose();
    void restore();
    // Not streaming: reads and drops input up to position, the samples a vanished radio misses.
    void skipTo(std::uint64_t position);

private:
    void run(const CaptureID& captureID, const SampleDelivery& delivery);
    std::int64_t readInput(std::int64_t maxSamples);

    const DeviceID id_;
    const SampleFormat format_;
    const std::int64_t blockSamples_;
    std::unique_ptr<ProbeInput> input_; // the stream thread's while it runs, else the caller's

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t position_ = 0;
    std::uint64_t hold_ = 0; // nothing streams before the first holdAt
    bool ended_ = false;
    bool lost_ = false;
    bool streaming_ = false;
    bool cancelled_ = false;
    bool running_ = false; // the stream thread has not finished
    std::thread thread_;
};

} // namespace corvane::engine::probe
