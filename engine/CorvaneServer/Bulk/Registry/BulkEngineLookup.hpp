#pragma once

#include <functional>
#include <memory>

#include "CorvaneServer/Session/TeardownScope.hpp"
#include "EngineCore/Capture/CaptureEngine.hpp"
#include "EngineCore/Channels/ChannelEngine.hpp"
#include "EngineCore/Identifiers.hpp"

namespace corvane::server {

// Where the stream registry finds the engines it attaches producers to, and where it hangs its
// teardown hook: the session store in the daemon (SessionEngineLookup), fakes in tests.
class BulkEngineLookup {
public:
    using TeardownHook = std::function<void(const TeardownScope&)>;

    virtual ~BulkEngineLookup() = default;

    // Null when the session has no such capture or channel, or is destroying it. A destroy marks the
    // entry before it tears the streams down, and the registry takes the engine it attaches to only
    // after entering the stream in `pending`: a lookup that still found the engine is followed by a
    // teardown that reaches the stream.
    virtual std::shared_ptr<engine::CaptureEngine> captureEngine(const engine::CaptureID& id) = 0;
    virtual std::shared_ptr<engine::ChannelEngine> channelEngine(const engine::ChannelID& id) = 0;
    virtual void setTeardownHook(TeardownHook hook) = 0;
};

} // namespace corvane::server
