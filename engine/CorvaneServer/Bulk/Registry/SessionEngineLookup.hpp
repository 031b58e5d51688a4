#pragma once

#include <memory>

#include "CorvaneServer/Bulk/Registry/BulkEngineLookup.hpp"

namespace corvane::server {

class SessionStore;

// The session store's captures and channels, as the stream registry looks them up.
class SessionEngineLookup final : public BulkEngineLookup {
public:
    explicit SessionEngineLookup(std::shared_ptr<SessionStore> store);

    std::shared_ptr<engine::CaptureEngine> captureEngine(const engine::CaptureID& id) override;
    std::shared_ptr<engine::ChannelEngine> channelEngine(const engine::ChannelID& id) override;
    void setTeardownHook(TeardownHook hook) override;

private:
    const std::shared_ptr<SessionStore> store_;
};

} // namespace corvane::server
