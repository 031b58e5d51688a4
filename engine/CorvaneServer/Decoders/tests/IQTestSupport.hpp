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
#include "CorvaneServer/tests/support/TapCapture.hpp"
#include "EngineCore/Capture/CaptureEngine.hpp"
#include "EngineCore/CaptureIQLease.hpp"
#include "EngineCore/SampleBuffer.hpp"

namespace corvane::server::testing {

constexpr std::uint64_t kRate = 240'000;
constexpr std::uint64_t kCenter = 100'000'000;

// A capture that only keeps its taps and writes the blocks the test gives it; nothing here asks
// for its spectrum.
class FakeCapture final : public TapCapture {
public:
    engine::SpectrumLadder& spectrum() override { std::abort(); }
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
