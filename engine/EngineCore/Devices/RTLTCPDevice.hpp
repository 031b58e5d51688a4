#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "EngineCore/Devices/VirtualDevice.hpp"
#include "EngineCore/FeatureValue.hpp"
#include "common/ThreadStart.hpp"

namespace corvane::engine {

// A remote RTL-SDR dongle behind an rtl_tcp server: one TCP connection and one reader thread that
// drains the sample stream, delivering cu8 blocks while a capture is armed and dropping them otherwise.
class RTLTCPDevice final : public VirtualDevice {
public:
    // Command codes of the rtl_tcp protocol that the device sends.
    enum class Op : std::uint8_t {
        centerFrequency = 1,
        sampleRate = 2,
        tunerGainMode = 3,
        tunerGain = 4,
        frequencyCorrection = 5,
        agcMode = 8,
        directSampling = 9,
        biasTee = 14,
    };

    static constexpr const char* driverName = "rtltcp";
    static constexpr std::ptrdiff_t blockSize = 16384;
    static constexpr std::array<std::uint64_t, 10> sampleRates = {250'000,   1'024'000, 1'536'000, 1'800'000,
                                                                  1'920'000, 2'048'000, 2'400'000, 2'560'000,
                                                                  2'880'000, 3'200'000};
    static constexpr int timeoutSeconds = 5;
    static constexpr std::uint64_t queuedSamples = 524'288;

    // No connection is made; the rate is not checked. startReader starts each open's reader thread (a
    // plain std::thread when empty).
    RTLTCPDevice(std::string host, std::uint16_t port, std::uint64_t sampleRate = 2'400'000,
                 ThreadStart startReader = {});
    ~RTLTCPDevice() override;

    DeviceDescriptor descriptor() const override;
    std::vector<GainState> gains() const override;
    // Connects, checks the server's header and only then sends the rate, frequency and the remembered
    // gain and features.
    void open() override;
    void close() noexcept override;
    void tune(std::uint64_t centerHz) override;
    void setSampleRate(std::uint64_t samplesPerSecond) override;
    void setGain(const std::string& element, const GainValue& value) override;
    void startStreaming(const CaptureID& captureID, SampleDelivery delivery) override;
    void stopStreaming() noexcept override;
    // The driver's queue plus whatever the kernel holds unread on the socket: on a busy machine the
    // socket can hold a second or more of samples taken at the old centre.
    std::uint64_t inFlightSamples() const override;

    void assignID(const DeviceID& id) override;
    void setState(DeviceState state) override;
    void setOnStateChange(DeviceStateCallback callback) override;

    // "bias_tee", "rtl_agc" (flags), "direct_sampling" (0, 1 or 2), "ppm_correction" (integer).
    void setFeature(const std::string& name, const FeatureValue& value);

    const std::string& host() const noexcept { return host_; }
    std::uint16_t port() const noexcept { return port_; }

    // A connected blocking socket with a receive time-out of timeoutSeconds.
    static int connect(const std::string& host, std::uint16_t port, int timeoutSeconds);
    // The socket and the 12 header bytes, checked to start with "RTL0"; nothing is sent.
    static std::pair<int, std::array<std::uint8_t, 12>> connectAndReadHeader(const std::string& host,
                                                                             std::uint16_t port);

    // Shared by the device and its reader thread, which outlives a link loss; defined in the source.
    struct State;

private:
    std::string host_;
    std::uint16_t port_;
    ThreadStart startReader_;
    std::shared_ptr<State> state_;
};

} // namespace corvane::engine
