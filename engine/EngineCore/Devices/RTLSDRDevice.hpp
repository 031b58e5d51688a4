#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "EngineCore/DeviceDescriptor.hpp"
#include "EngineCore/DeviceState.hpp"
#include "EngineCore/Devices/RTLSDRProbe.hpp"
#include "EngineCore/Devices/RadioDevice.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/FeatureValue.hpp"
#include "EngineCore/GainValue.hpp"
#include "EngineCore/Identifiers.hpp"

struct rtlsdr_dev;

namespace corvane::engine {

// One RTL-SDR dongle driven through librtlsdr (loaded at run time). Delivers cu8 blocks of 16,384
// samples on a streaming thread of its own per stream. Create it with std::make_shared: the streaming
// thread reaches the device through a weak reference.
class RTLSDRDevice final : public RadioDevice, public std::enable_shared_from_this<RTLSDRDevice> {
public:
    // Decides whether enumeration opens a dongle for a full probe; an empty gate always opens.
    using ProbeGate = std::function<bool(const RTLSDRProbe&)>;

    struct TunerInfo {
        std::string tuner;
        std::vector<FrequencyRange> tuningRanges;

        friend bool operator==(const TunerInfo&, const TunerInfo&) = default;
    };

    static constexpr std::array<std::uint64_t, 10> sampleRates = {250'000,   1'024'000, 1'536'000, 1'800'000,
                                                                  1'920'000, 2'048'000, 2'400'000, 2'560'000,
                                                                  2'880'000, 3'200'000};
    // 32 driver buffers of 16,384 samples.
    static constexpr std::uint64_t queuedSamples = 524'288;

    // One probe per dongle on the bus, in index order; claimed indexes (streamed from by this daemon)
    // and those the gate refuses are listed without being opened. Blocks on USB; never fails.
    static std::vector<RTLSDRProbe> enumerate(const std::set<std::uint32_t>& claimed,
                                              const ProbeGate& shouldOpen = {});

    // code: what rtlsdr_get_tuner_type answers.
    static TunerInfo tunerInfo(int code);
    // The tuner's published gain steps in dB; {0} for a tuner without a table.
    static std::vector<double> knownGainTableDB(std::string_view tuner);
    static DeviceDescriptor makeDescriptor(const RTLSDRProbe& probe, const DeviceID& id,
                                           const FeatureMap& features);

    static bool backendAvailable();
    // Why librtlsdr could not be loaded; none when it is loaded.
    static std::optional<std::string> backendLoadError();

    RTLSDRDevice(RTLSDRProbe probe, DeviceID id);
    ~RTLSDRDevice() override;
    RTLSDRDevice(const RTLSDRDevice&) = delete;
    RTLSDRDevice& operator=(const RTLSDRDevice&) = delete;

    DeviceDescriptor descriptor() const override;
    std::vector<GainState> gains() const override;
    void open() override;
    void close() noexcept override;
    void tune(std::uint64_t centerHz) override;
    void setSampleRate(std::uint64_t samplesPerSecond) override;
    void setGain(const std::string& element, const GainValue& value) override;
    void startStreaming(const CaptureID& captureID, SampleDelivery delivery) override;
    void stopStreaming() noexcept override;
    std::uint64_t inFlightSamples() const override { return queuedSamples; }
    // "TUNER" only: the gain the driver reports, none while closed.
    std::optional<double> settledGainDB(const std::string& element) override;

    std::uint32_t index() const;
    void setIndex(std::uint32_t index);
    RTLSDRProbe probe() const;
    // Takes a fuller probe of the same dongle: tuner, gains and ranges; keeps the state.
    void updateProbe(RTLSDRProbe probe);
    // The descriptor's state, without calling the state callback.
    void setState(DeviceState state);
    void setOnStateChange(DeviceStateCallback callback);

    // "bias_tee" and "rtl_agc" take a flag, "direct_sampling" (0, 1, 2) and "ppm_correction" an integer.
    void setFeature(const std::string& name, const FeatureValue& value);

    // Why the last stream ended by itself; none when it did not.
    std::optional<EngineError> streamError() const;

private:
    struct Stream;

    static void readCallback(unsigned char* buffer, std::uint32_t length, void* context);
    static void runStream(const std::shared_ptr<Stream>& stream, const std::weak_ptr<RTLSDRDevice>& device);
    // Needs lifecycleMutex_.
    void stopWhileHeld();
    void readLoopEnded(const std::shared_ptr<Stream>& stream, int rc);
    // askedOn: the thread the stop was asked on, which may be the streaming thread itself.
    void cancelAndJoin(const std::shared_ptr<Stream>& stream, bool wasStreaming, std::thread::id askedOn);
    void transition(DeviceState state);
    void check(int rc, const char* call) const;
    // Puts the remembered rate, frequency, gain and changed features on a freshly opened handle.
    void applyRemembered(rtlsdr_dev* handle) const;
    void applyFeature(rtlsdr_dev* handle, const std::string& name, const FeatureValue& value) const;

    const std::string idText_; // "dev_<ULID>", the target of the device's errors

    // Serialises starts, stops and closes; a stop waits for the read loop holding it, never mutex_.
    std::mutex lifecycleMutex_;
    mutable std::mutex mutex_;
    std::uint32_t index_;
    RTLSDRProbe probe_;
    DeviceDescriptor descriptor_;
    rtlsdr_dev* dev_ = nullptr;
    // Set from start until the read loop is joined: the streaming thread is recorded.
    std::shared_ptr<Stream> stream_;
    std::thread thread_;
    bool streaming_ = false;
    DeviceStateCallback onStateChange_;
    std::uint64_t centerHz_;
    std::uint64_t sampleRate_ = 2'400'000;
    GainValue gain_ = GainValue::automatic();
    FeatureMap features_;
    std::optional<EngineError> streamError_;
};

} // namespace corvane::engine
