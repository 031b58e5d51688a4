#pragma once

// A capture engine for tests of what reads a capture's IQ: it keeps the taps added to it and writes
// them the blocks a test gives it, and does nothing else. A test adds its own spectrum ladder.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EngineCore/Capture/CaptureEngine.hpp"
#include "EngineCore/SampleBuffer.hpp"

namespace corvane::server::testing {

class TapCapture : public engine::CaptureEngine {
public:
    explicit TapCapture(std::uint64_t centerHz = 0, std::uint64_t sampleRate = 0) : snapshot_{} {
        snapshot_.centerHz = centerHz;
        snapshot_.sampleRate = sampleRate;
    }

    engine::CaptureID id() const override { return id_; }
    engine::DeviceID deviceID() const override { return deviceID_; }
    engine::CaptureSnapshot snapshot() override { return snapshot_; }
    void start() override {}
    void stop() override {}
    void retune(std::uint64_t) override {}
    void setSampleRate(std::uint64_t) override {}
    void setGain(const std::string&, const engine::GainValue&) override {}
    std::shared_ptr<engine::ChannelEngine> addChannel(const engine::ChannelConfig&) override {
        return nullptr;
    }
    void removeChannel(const engine::ChannelID&) override {}
    std::shared_ptr<engine::ChannelEngine> channel(const engine::ChannelID&) override { return nullptr; }
    std::vector<std::shared_ptr<engine::ChannelEngine>> channels() override { return {}; }
    void addTap(std::shared_ptr<engine::CaptureTap> tap) override {
        std::lock_guard lock(mutex_);
        taps_.push_back(std::move(tap));
    }
    void removeTap(const engine::StreamID& id) override {
        std::lock_guard lock(mutex_);
        for (auto it = taps_.begin(); it != taps_.end(); ++it)
            if ((*it)->id() == id) {
                (*it)->close();
                taps_.erase(it);
                return;
            }
    }
    void deviceLost() override {}
    void deviceRebound(std::shared_ptr<engine::RadioDevice>) override {}

    std::size_t taps() {
        std::lock_guard lock(mutex_);
        return taps_.size();
    }
    // Every tap gets one block of `samples` cf32 samples at `start`, every component `value`.
    void writeBlock(std::uint64_t start, std::size_t samples, float value = 0.25F) {
        std::vector<float> floats(samples * 2, value);
        const engine::SampleBuffer buffer{floats.data(), static_cast<std::ptrdiff_t>(samples),
                                          engine::SampleFormat::cf32};
        std::lock_guard lock(mutex_);
        for (const auto& tap : taps_)
            tap->write(buffer, engine::SampleTime{id_, start});
    }

private:
    const engine::CaptureID id_;
    const engine::DeviceID deviceID_;
    engine::CaptureSnapshot snapshot_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<engine::CaptureTap>> taps_;
};

} // namespace corvane::server::testing
