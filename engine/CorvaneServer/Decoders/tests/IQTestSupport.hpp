#pragma once

// What the IQ runner's tests share: a capture that keeps its taps and writes the blocks a test gives
// it, and a lease over it that counts its releases.

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CorvaneServer/Decoders/DecoderRegistry.hpp"
#include "EngineCore/Capture/CaptureEngine.hpp"
#include "EngineCore/CaptureIQLease.hpp"
#include "EngineCore/SampleBuffer.hpp"

namespace corvane::server::testing {

constexpr std::uint64_t kRate = 240'000;
constexpr std::uint64_t kCenter = 100'000'000;

// A capture that only keeps its taps and writes the blocks the test gives it.
class FakeCapture final : public engine::CaptureEngine {
public:
    engine::CaptureID id() const override { return id_; }
    engine::DeviceID deviceID() const override { return deviceID_; }
    engine::CaptureSnapshot snapshot() override { return {}; }
    engine::SpectrumLadder& spectrum() override { std::abort(); }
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
    // One block of `samples` cf32 samples at `start`, every component `value`.
    void writeBlock(std::uint64_t start, std::size_t samples, float value) {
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
    std::mutex mutex_;
    std::vector<std::shared_ptr<engine::CaptureTap>> taps_;
};

class FakeIQLease final : public engine::CaptureIQLease {
public:
    explicit FakeIQLease(std::shared_ptr<FakeCapture> capture) : capture_(std::move(capture)) {}
    engine::CaptureID captureID() const override { return capture_->id(); }
    std::uint64_t sampleRateHz() const override { return kRate; }
    std::uint64_t centerHz() override { return kCenter; }
    std::shared_ptr<engine::CaptureEngine> capture() const override { return capture_; }
    void release() override { ++releases; }

    std::atomic<int> releases{0};

private:
    std::shared_ptr<FakeCapture> capture_;
};

inline DecoderRegistry::Installed iqDecoder(DecoderRegistry::Installed installed) {
    installed.manifest.mutable_input()->set_signal(v1::SIGNAL_IQ);
    return installed;
}

} // namespace corvane::server::testing
