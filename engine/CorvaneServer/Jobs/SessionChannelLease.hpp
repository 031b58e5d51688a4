#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "CorvaneServer/ClientContext.hpp"
#include "EngineCore/ChannelLease.hpp"
#include "EngineCore/Identifiers.hpp"

namespace corvane::server {

class SessionStore;

// A channel the allocator opened for a record or decode job. Release destroys the channel and, once
// no other channel is left on the capture, destroys a capture made for a lease (whichever lease on it
// ends last, so a capture is never left behind when its maker ends first) or moves a capture it moved
// back.
class SessionChannelLease final : public engine::ChannelLease {
public:
    struct Grant {
        engine::ChannelID channelID;
        engine::CaptureID captureID;
        std::shared_ptr<engine::ChannelEngine> engine;
        std::shared_ptr<SessionStore> store;
        bool createdCapture = false;
        std::optional<std::uint64_t> restoreCenterHz; // set only when the allocator moved the capture
        ClientContext owner;
        // Asked once no channel is left on the capture: true for the one caller that is to destroy it.
        // Unset: `createdCapture` decides.
        std::function<bool()> takeMadeCapture;
    };

    explicit SessionChannelLease(Grant grant) : grant_(std::move(grant)) {}

    engine::ChannelID channelID() const override { return grant_.channelID; }
    engine::CaptureID captureID() const override { return grant_.captureID; }
    std::shared_ptr<engine::ChannelEngine> engine() const override { return grant_.engine; }
    void release() override;

    bool createdCapture() const noexcept { return grant_.createdCapture; }
    const std::optional<std::uint64_t>& restoreCenterHz() const noexcept { return grant_.restoreCenterHz; }
    const ClientContext& owner() const noexcept { return grant_.owner; }

private:
    const Grant grant_;
    std::mutex mutex_;
    bool released_ = false;
};

} // namespace corvane::server
