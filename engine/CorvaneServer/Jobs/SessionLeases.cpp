// Release of the channel and IQ leases.

#include <exception>

#include "CorvaneServer/Jobs/SessionCaptureIQLease.hpp"
#include "CorvaneServer/Jobs/SessionChannelLease.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/Capture/DefaultCaptureEngine.hpp"

namespace corvane::server {

// Gives back what a grant took, in an order that matters: the lease's own channel goes first, so
// the channel count then tells whether anybody else still uses the capture. The released flag is
// set under the mutex but the store calls run outside it, so a second caller returns at once,
// perhaps before the first has finished.
void SessionChannelLease::release() {
    {
        std::lock_guard lock(mutex_);
        if (released_)
            return;
        released_ = true;
    }
    SessionStore& store = *grant_.store;
    // A client may have destroyed the channel already; the capture is still ours to put back.
    if (store.channelEngine(grant_.channelID))
        store.destroyChannel(grant_.channelID, grant_.owner, false);
    if (store.channelCount(grant_.captureID) > 0)
        return;
    // When the callback is set it decides alone, and createdCapture is ignored. A destroyed
    // capture has no centre to restore.
    if (grant_.takeMadeCapture ? grant_.takeMadeCapture() : grant_.createdCapture) {
        store.destroyCapture(grant_.captureID, ClientContext::daemon());
        return;
    }
    if (!grant_.restoreCenterHz)
        return;
    const auto engine = store.captureEngine(grant_.captureID);
    if (!engine)
        return;
    try {
        engine->retune(*grant_.restoreCenterHz);
    } catch (const std::exception&) {
    }
    // Reached even when the retune threw.
    store.publishCapture(grant_.captureID);
}

std::uint64_t SessionCaptureIQLease::centerHz() {
    return grant_.capture->snapshot().centerHz;
}

void SessionCaptureIQLease::release() {
    {
        std::lock_guard lock(mutex_);
        if (released_)
            return;
        released_ = true;
    }
    // A capture that was merely joined or moved stays as it is; no centre is restored here.
    if (grant_.createdCapture)
        grant_.store->destroyCapture(grant_.captureID, ClientContext::daemon());
}

} // namespace corvane::server
