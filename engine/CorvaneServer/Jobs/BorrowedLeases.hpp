#pragma once

#include <cstdint>
#include <memory>

#include "EngineCore/Capture/CaptureEngine.hpp"
#include "EngineCore/CaptureIQLease.hpp"
#include "EngineCore/ChannelLease.hpp"

namespace corvane::server {

// A client's channel that a record job records as it is: releasing it gives nothing back, so the
// channel, its capture and every setting stay as the client left them.
class BorrowedChannelLease final : public engine::ChannelLease {
public:
    BorrowedChannelLease(engine::ChannelID channelID, engine::CaptureID captureID,
                         std::shared_ptr<engine::ChannelEngine> engine)
        : channelID_(std::move(channelID)), captureID_(std::move(captureID)), engine_(std::move(engine)) {}

    engine::ChannelID channelID() const override { return channelID_; }
    engine::CaptureID captureID() const override { return captureID_; }
    std::shared_ptr<engine::ChannelEngine> engine() const override { return engine_; }
    void release() override {}

private:
    const engine::ChannelID channelID_;
    const engine::CaptureID captureID_;
    const std::shared_ptr<engine::ChannelEngine> engine_;
};

// The IQ of a capture the job does not own; releasing it gives nothing back.
class BorrowedCaptureIQLease final : public engine::CaptureIQLease {
public:
    BorrowedCaptureIQLease(engine::CaptureID captureID, std::uint64_t sampleRateHz,
                           std::shared_ptr<engine::CaptureEngine> capture)
        : captureID_(std::move(captureID)), sampleRateHz_(sampleRateHz), capture_(std::move(capture)) {}

    engine::CaptureID captureID() const override { return captureID_; }
    std::uint64_t sampleRateHz() const override { return sampleRateHz_; }
    std::uint64_t centerHz() override { return capture_->snapshot().centerHz; }
    std::shared_ptr<engine::CaptureEngine> capture() const override { return capture_; }
    void release() override {}

private:
    const engine::CaptureID captureID_;
    const std::uint64_t sampleRateHz_;
    const std::shared_ptr<engine::CaptureEngine> capture_;
};

} // namespace corvane::server
