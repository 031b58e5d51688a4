#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CHackRF/CHackRF.hpp"
#include "EngineCore/DeviceDescriptor.hpp"
#include "EngineCore/DeviceState.hpp"
#include "EngineCore/Devices/HackRFLibrary.hpp"
#include "EngineCore/Devices/HackRFProbe.hpp"
#include "EngineCore/Devices/RadioDevice.hpp"
#include "EngineCore/Devices/SystemHackRFLibrary.hpp"
#include "EngineCore/FrequencyRange.hpp"
#include "EngineCore/GainValue.hpp"
#include "EngineCore/Identifiers.hpp"

namespace corvane::engine {

// One HackRF-family board, receiving only, through a HackRFLibrary. Delivers cs8 blocks on libhackrf's
// receive thread.
class HackRFDevice final : public RadioDevice {
public:
    static constexpr const char* driverName = "hackrf";
    static constexpr std::array<std::uint64_t, 8> sampleRates = {
        2'000'000, 2'400'000, 4'000'000, 8'000'000, 10'000'000, 12'500'000, 16'000'000, 20'000'000};
    static constexpr std::uint64_t queuedSamples = 524'288;

    // The boards the library lists; claimed serials (streamed from by this daemon) and those the gate
    // refuses are listed without being opened. An empty list when the system library is not loaded.
    // Blocks; throws DEVICE_IO when the library cannot be initialised.
    static std::vector<HackRFProbe> enumerate(const std::set<std::string>& claimed,
                                              const HackRFProbeGate& shouldOpen,
                                              const std::shared_ptr<HackRFLibrary>& library);
    static std::vector<HackRFProbe> enumerate(const std::set<std::string>& claimed,
                                              const HackRFProbeGate& shouldOpen = {});

    static DeviceDescriptor makeDescriptor(const HackRFProbe& probe, const DeviceID& id);

    // Where a rate change briefly retunes to, so that the board's tuning follows the new rate: 1 MHz
    // above centerHz, else below, staying inside range (the range that holds centerHz).
    static std::uint64_t rateChangeNudgeHz(std::uint64_t centerHz, const FrequencyRange& range);

    static bool backendAvailable();
    // Why libhackrf could not be loaded; none when it is loaded.
    static std::optional<std::string> backendLoadError();

    HackRFDevice(HackRFProbe probe, DeviceID id,
                 std::shared_ptr<HackRFLibrary> library = SystemHackRFLibrary::shared());
    ~HackRFDevice() override;
    HackRFDevice(const HackRFDevice&) = delete;
    HackRFDevice& operator=(const HackRFDevice&) = delete;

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

    HackRFProbe probe() const;
    // Takes a newer probe of the same board; keeps the state, resets the features.
    void updateProbe(HackRFProbe probe);
    // The descriptor's state, without calling the state callback.
    void setState(DeviceState state);
    // Kept for the registry; the board reports no state change of its own.
    void setOnStateChange(DeviceStateCallback callback);

private:
    // What the receive callback serves: made at start, freed only after the library stopped receiving.
    struct Stream {
        SampleDelivery deliver;
        CaptureID captureID;
        std::uint64_t runningIndex = 0;
    };

    static int rxCallback(hackrf_transfer* transfer);
    void check(int rc, const char* call) const;
    std::string nameOf(int code) const;
    void applyGains(hackrf_device* handle) const;
    // Needs lifecycleMutex_.
    void stopWhileHeld();

    const std::string idText_;
    const std::shared_ptr<HackRFLibrary> library_;

    // Serialises starts, stops and closes; a stop waits for the library holding it, never mutex_.
    std::mutex lifecycleMutex_;
    mutable std::mutex mutex_;
    HackRFProbe probe_;
    DeviceDescriptor descriptor_;
    hackrf_device* device_ = nullptr;
    bool streaming_ = false;
    std::uint64_t centerHz_;
    std::uint64_t sampleRate_ = 2'400'000;
    std::map<std::string, GainValue> gainValues_;
    DeviceStateCallback onStateChange_;
    std::unique_ptr<Stream> stream_;
    // The receive thread reads this without a lock; a stop clears it before stopping the library.
    std::atomic<Stream*> receiving_{nullptr};
};

} // namespace corvane::engine
