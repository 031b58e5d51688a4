#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "EngineCore/CaptureIQLease.hpp"
#include "EngineCore/Identifiers.hpp"

namespace corvane::server {

class SessionStore;

// A capture's raw IQ lent to a record or decode job. It never changes the capture it borrows;
// release destroys only a capture made for it.
class SessionCaptureIQLease final : public engine::CaptureIQLease {
public:
    struct Grant {
        engine::CaptureID captureID;
        std::uint64_t sampleRateHz = 0;
        std::shared_ptr<engine::CaptureEngine> capture;
        std::shared_ptr<SessionStore> store;
        bool createdCapture = false;
    };

    explicit SessionCaptureIQLease(Grant grant) : grant_(std::move(grant)) {}

    engine::CaptureID captureID() const override { return grant_.captureID; }
    std::uint64_t sampleRateHz() const override { return grant_.sampleRateHz; }
    std::uint64_t centerHz() override;
    std::shared_ptr<engine::CaptureEngine> capture() const override { return grant_.capture; }
    void release() override;

    bool createdCapture() const noexcept { return grant_.createdCapture; }

private:
    const Grant grant_;
    std::mutex mutex_;
    bool released_ = false;
};

} // namespace corvane::server
