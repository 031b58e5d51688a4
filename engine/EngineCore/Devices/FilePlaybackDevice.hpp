#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "EngineCore/Devices/IQSidecar.hpp"
#include "EngineCore/Devices/PlaybackClock.hpp"
#include "EngineCore/Devices/VirtualDevice.hpp"
#include "common/ThreadStart.hpp"

namespace corvane::engine {

class IQFileReader;

// An IQ file pair played back as a radio: cf32 blocks on a thread of its own,
// paced at the file's rate (or `speed` times it, or flat out), looping or ending
// as a disconnected radio.
class FilePlaybackDevice final : public VirtualDevice {
public:
    static constexpr std::ptrdiff_t blockSize = 16384;
    static constexpr const char* driverName = "file";

    // Starts the device's threads, the playback thread and the one a stop waits on, running `body`;
    // throws std::system_error when no thread can start. Tests put in one that fails as a process at
    // its thread limit does, or that holds a start to order it against another.
    using ThreadStart = engine::ThreadStart;

    // Opens the reader a stream plays from; tests put in one that is slow or fails.
    using ReaderOpen =
        std::function<std::unique_ptr<IQFileReader>(const std::string& path, std::ptrdiff_t maxBlock)>;

    // path: any path of the pair or its stem. Validates the pair; opens nothing
    // that stays open. speed: how many times the file's rate a paced playback
    // runs at (a test that waits on what a file holds, not on its pace); a value
    // that is not above zero counts as 1. An empty startThread starts a plain
    // std::thread; an empty openReader opens an IQFileReader.
    FilePlaybackDevice(const std::string& path, bool loop, bool realtime = true,
                       std::shared_ptr<PlaybackClock> clock = PlaybackClock::steady(), double speed = 1.0,
                       ThreadStart startThread = {}, ReaderOpen openReader = {});
    ~FilePlaybackDevice() override;

    DeviceDescriptor descriptor() const override;
    std::vector<GainState> gains() const override;
    void open() override;
    void close() noexcept override;
    void tune(std::uint64_t centerHz) override;
    void setSampleRate(std::uint64_t samplesPerSecond) override;
    void setGain(const std::string& element, const GainValue& value) override;
    void startStreaming(const CaptureID& captureID, SampleDelivery delivery) override;
    void stopStreaming() noexcept override;

    void assignID(const DeviceID& id) override;
    void setState(DeviceState state) override;
    void setOnStateChange(DeviceStateCallback callback) override;

    const std::string& path() const noexcept { return path_; }
    std::uint64_t sampleCount() const noexcept { return sampleCount_; }
    double speed() const noexcept { return speed_; }

    // 64-bit FNV-1a of the bytes, 16 lower-case hex digits: the radio's serial.
    static std::string stableHash(const std::string& text);

    // Shared by the device and its playback thread; defined in the source.
    struct State;

private:
    std::string idText() const;

    std::string path_;
    bool loop_;
    bool realtime_;
    double speed_;
    IQSidecar sidecar_;
    std::uint64_t sampleCount_ = 0;
    std::string samplesPath_;
    std::shared_ptr<PlaybackClock> clock_;
    ThreadStart startThread_;
    ReaderOpen openReader_;
    // Shared with the playback thread, which can outlive a stop that gave up
    // waiting for it.
    std::shared_ptr<State> state_;
};

} // namespace corvane::engine
