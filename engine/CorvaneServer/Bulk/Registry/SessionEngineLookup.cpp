/*
 * Forwards each lookup and the teardown hook to the session store, which it keeps alive by shared
 * ownership.
 */
#include "CorvaneServer/Bulk/Registry/SessionEngineLookup.hpp"

#include <utility>

#include "CorvaneServer/Session/SessionStore.hpp"

namespace corvane::server {

// The store must not be null, as each method dereferences it unchecked.
SessionEngineLookup::SessionEngineLookup(std::shared_ptr<SessionStore> store) : store_(std::move(store)) {}

std::shared_ptr<engine::CaptureEngine> SessionEngineLookup::captureEngine(const engine::CaptureID& id) {
    // A null result passes through unchanged.
    return store_->liveCaptureEngine(id);
}

std::shared_ptr<engine::ChannelEngine> SessionEngineLookup::channelEngine(const engine::ChannelID& id) {
    return store_->liveChannelEngine(id);
}

void SessionEngineLookup::setTeardownHook(TeardownHook hook) {
    store_->setTeardownHook(std::move(hook));
}

} // namespace corvane::server
