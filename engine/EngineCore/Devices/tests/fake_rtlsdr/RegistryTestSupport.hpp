#pragma once

// Shared by the registry tests: a scripted HackRF library, dongles for the fake librtlsdr and helpers
// for reading a registry's events and log lines.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "EngineCore/Devices/DefaultDeviceRegistry.hpp"
#include "EngineCore/Devices/DeviceEventHub.hpp"
#include "EngineCore/Devices/HackRFLibrary.hpp"
#include "EngineCore/EngineError.hpp"
#include "FakeRTLSDRControl.hpp"

namespace corvane::engine::testing {

// Boards on a scripted bus. enumerate() follows the claimed set and the gate as libhackrf's listing
// does; every other call fails, so no board is ever opened for streaming.
class ScriptedHackRFBus final : public HackRFLibrary {
public:
    void setBoards(std::vector<HackRFProbe> boards) {
        std::lock_guard lock(mutex_);
        boards_ = std::move(boards);
    }
    // Every later enumeration fails with this error (none: works again).
    void setFailure(std::optional<EngineError> failure) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
    }
    // Runs inside the next enumerations, while the registry waits for them.
    void setDuringEnumeration(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        during_ = std::move(hook);
    }
    // How often a board was opened for a probe.
    int opens(const std::string& serial) {
        std::lock_guard lock(mutex_);
        return opens_[serial];
    }

    int initialize() override { return 0; }
    std::vector<HackRFProbe> enumerate(const std::set<std::string>& claimed,
                                       const HackRFProbeGate& shouldOpen) override {
        std::vector<HackRFProbe> boards;
        std::optional<EngineError> failure;
        std::function<void()> during;
        {
            std::lock_guard lock(mutex_);
            boards = boards_;
            failure = failure_;
            during = during_;
        }
        if (during)
            during();
        if (failure)
            throw *failure;
        std::vector<HackRFProbe> probes;
        for (const auto& board : boards) {
            HackRFProbe unopened{board.serial, "HackRF", false, std::nullopt};
            if (claimed.contains(board.serial) || (shouldOpen && !shouldOpen(unopened))) {
                probes.push_back(unopened);
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                ++opens_[board.serial];
            }
            probes.push_back(board);
        }
        return probes;
    }
    int open(const std::string&, hackrf_device**) override { return -5; }
    int close(hackrf_device*) override { return 0; }
    int setFrequency(hackrf_device*, std::uint64_t) override { return 0; }
    int setRate(hackrf_device*, double) override { return 0; }
    int setLNAGain(hackrf_device*, std::uint32_t) override { return 0; }
    int setVGAGain(hackrf_device*, std::uint32_t) override { return 0; }
    int setAmpEnable(hackrf_device*, std::uint8_t) override { return 0; }
    int startReceiving(hackrf_device*, hackrf_sample_block_cb_fn, void*) override { return -1000; }
    int stopReceiving(hackrf_device*) override { return 0; }
    std::string errorName(int code) override {
        return code == -1000 ? "HACKRF_ERROR_LIBUSB" : "HACKRF_ERROR";
    }

private:
    std::mutex mutex_;
    std::vector<HackRFProbe> boards_;
    std::optional<EngineError> failure_;
    std::function<void()> during_;
    std::map<std::string, int> opens_;
};

inline HackRFProbe board(std::string serial, std::optional<std::int32_t> openError = std::nullopt) {
    if (openError)
        return HackRFProbe{std::move(serial), "HackRF", false, openError};
    return HackRFProbe{std::move(serial), "HackRF One", true, std::nullopt};
}

inline FakeDongle dongle(std::string serial, std::vector<int> openResults = {}) {
    FakeDongle d;
    d.serial = std::move(serial);
    d.openResults = std::move(openResults);
    return d;
}

// Every event already published (the registry publishes inside the operation that made the change).
inline std::vector<DeviceEvent> drain(DeviceEventSubscription& events) {
    std::vector<DeviceEvent> found;
    while (auto event = events.pop(std::chrono::milliseconds(0)))
        found.push_back(std::move(*event));
    return found;
}

inline bool flag(const DeviceDescriptor& descriptor, const std::string& name) {
    auto found = descriptor.features.find(name);
    return found != descriptor.features.end() && found->second == FeatureValue{true};
}

inline bool hasFeature(const DeviceDescriptor& descriptor, const std::string& name) {
    return descriptor.features.contains(name);
}

inline std::optional<DeviceDescriptor> listed(DefaultDeviceRegistry& registry, const DeviceID& id) {
    for (auto& descriptor : registry.devices())
        if (descriptor.id == id)
            return descriptor;
    return std::nullopt;
}

inline DeviceDescriptor onlyDevice(DefaultDeviceRegistry& registry) {
    auto devices = registry.devices();
    if (devices.size() != 1)
        throw std::runtime_error("expected one device, found " + std::to_string(devices.size()));
    return devices.front();
}

} // namespace corvane::engine::testing
