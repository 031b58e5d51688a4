#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "CorvaneServer/Mapping/ProtoMapping.hpp"
#include "CorvaneServer/Session/SessionDeviceEvents.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/Devices/FilePlaybackDevice.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/ThreadName.hpp"
#include "EngineCore/WallClock.hpp"

namespace corvane::server {

using engine::EngineError;

namespace {

constexpr std::uint64_t defaultSampleRate = 2'400'000;
// How long the anchor follower waits for an anchor before it looks at its stop token again.
constexpr std::int64_t anchorWaitMs = 250;

corvane::v1::Event captureEvent(corvane::v1::Capture capture) {
    corvane::v1::Event event;
    *event.mutable_capture() = std::move(capture);
    return event;
}

std::uint64_t chosenRate(const engine::DeviceDescriptor& device, std::uint64_t requested) {
    if (requested != 0)
        return requested;
    if (device.driver == engine::FilePlaybackDevice::driverName && !device.sampleRates.empty())
        return device.sampleRates.front();
    return defaultSampleRate;
}

std::string anchorThreadName(const engine::CaptureID& id) {
    const std::string text = id.string();
    return "anchor-" + text.substr(text.size() - 8);
}

} // namespace

SessionStore::CaptureEntry* SessionStore::captureOnDevice(const engine::DeviceID& deviceID) {
    for (auto& [id, entry] : captures_)
        if (entry.deviceID == deviceID)
            return &entry;
    return nullptr;
}

// Re-validates after each call-out: the radio's descriptor after the registry lookup; the entry after
// the engine start, the registry mark and the snapshot (a destroy may have removed it meanwhile).
SessionStore::CreatedCapture SessionStore::createCapture(const engine::DeviceID& deviceID,
                                                         std::uint64_t centerHz, std::uint64_t sampleRate,
                                                         const ClientContext& by) {
    const std::string deviceText = deviceID.string();
    {
        std::lock_guard lock(mutex_);
        if (!devices_.contains(deviceID))
            throw EngineError::deviceNotFound(deviceText);
    }
    std::shared_ptr<engine::RadioDevice> radio = registry_->device(deviceID);
    if (!radio)
        throw EngineError::deviceNotFound(deviceText);

    engine::DeviceDescriptor descriptor;
    std::uint64_t rate = 0;
    {
        std::lock_guard lock(mutex_);
        auto found = devices_.find(deviceID);
        if (found == devices_.end())
            throw EngineError::deviceNotFound(deviceText);
        descriptor = found->second;
        if (descriptor.state == engine::DeviceState::disconnected)
            throw EngineError::deviceDetached(deviceText);
        if (const CaptureEntry* holding = captureOnDevice(deviceID)) {
            if (swept_.contains(holding->engine->id()))
                throw EngineError::deviceSweeping(deviceText);
            throw EngineError::deviceBusy(deviceText);
        }
        if (startingDevices_.contains(deviceID))
            throw EngineError::deviceBusy(deviceText);
        if (!descriptor.canTune(centerHz))
            throw EngineError::freqOutOfRange(centerHz, deviceText);
        rate = chosenRate(descriptor, sampleRate);
        if (!descriptor.sampleRates.empty() &&
            std::find(descriptor.sampleRates.begin(), descriptor.sampleRates.end(), rate) ==
                descriptor.sampleRates.end())
            throw EngineError::rateUnsupported(rate, deviceText);
        startingDevices_.insert(deviceID);
    }
    // Whatever happens from here on, the radio leaves startingDevices_ when this call ends.
    struct StartingMark {
        SessionStore& store;
        const engine::DeviceID& id;
        ~StartingMark() {
            std::lock_guard lock(store.mutex_);
            store.startingDevices_.erase(id);
        }
    } startingMark{*this, deviceID};

    auto engine = std::make_shared<engine::DefaultCaptureEngine>(radio, centerHz, rate);
    try {
        engine->start();
    } catch (const EngineError& error) {
        engine->stop();
        if (error.code() == EngineError::Code::deviceBusy) {
            registry_->markHeldExternally(deviceID);
            throw;
        }
        if (error.code() == EngineError::Code::deviceIO && heldExternally(descriptor))
            throw EngineError::deviceHeldByOtherProgram(deviceText);
        throw;
    } catch (...) {
        engine->stop();
        throw;
    }

    const engine::CaptureID id = engine->id();
    {
        std::lock_guard lock(mutex_);
        CaptureEntry entry;
        entry.engine = engine;
        entry.deviceID = deviceID;
        entry.meta.createdBy = by;
        captures_.emplace(id, std::move(entry));
        auto device = devices_.find(deviceID);
        if (device != devices_.end() && device->second.state != engine::DeviceState::inUse) {
            device->second.state = engine::DeviceState::inUse;
            eventLog_->emit(deviceEvent(device->second), std::nullopt, by);
        }
    }
    try {
        registry_->markInUse(deviceID, true);
    } catch (const EngineError&) {
        // The session's own model already says in use; the registry catches up with its next change.
    }

    const engine::CaptureSnapshot snapshot = engine->snapshot();
    std::optional<std::string> noThread;
    {
        std::lock_guard lock(mutex_);
        if (CaptureEntry* entry = findCapture(id)) {
            // Started before the capture is announced but under the same lock, so no anchor of the
            // daemon's comes before the announcement; anchors of the first blocks wait in the stream.
            // A closing capture gets none: its destroy has already looked for the follower to join.
            if (!entry->closing) {
                noThread = engine::threadStartFailure([&] {
                    entry->anchorTask = anchorFollower(id, engine->anchorEvents(), hooks_.threadStart);
                });
            }
            if (!noThread) {
                corvane::v1::Capture capture =
                    ProtoMapping::capture(id, entry->deviceID, snapshot, entry->meta);
                eventLog_->emit(captureEvent(capture), id, by);
                corvane::v1::Event anchor;
                *anchor.mutable_anchor() = capture.anchor();
                eventLog_->emit(std::move(anchor), id, by);
                return CreatedCapture{id, std::move(capture)};
            }
            // Never announced: it goes before anyone can name it.
            captures_.erase(id);
        }
    }
    if (noThread) {
        engine->stop();
        releaseDevice(deviceID, by);
        throw EngineError::internalError("the capture's anchor thread could not start: " + *noThread,
                                         deviceText);
    }
    // Destroyed while this call waited. The radio is still marked starting, so no other capture holds
    // it: undo a mark that may have landed after the destroy's release.
    try {
        registry_->markInUse(deviceID, false);
    } catch (const EngineError&) {
    }
    throw EngineError::captureNotFound(id.string());
}

// The follower holds the store weakly and re-checks the capture for every anchor. Stopping it also
// ends its wait on the stream at once.
std::jthread SessionStore::anchorFollower(const engine::CaptureID& id,
                                          std::shared_ptr<engine::CaptureAnchorStream> stream,
                                          const engine::JThreadStart& start) {
    return engine::startJThread(
        start, [weak = weak_from_this(), id, stream = std::move(stream)](std::stop_token stop) {
            engine::setCurrentThreadName(anchorThreadName(id));
            std::stop_callback endStream(stop, [&stream] { stream->finish(); });
            while (!stop.stop_requested() && !stream->ended()) {
                std::optional<engine::CaptureAnchor> anchor = stream->next(anchorWaitMs);
                if (!anchor || stop.stop_requested())
                    continue;
                std::shared_ptr<SessionStore> store = weak.lock();
                if (!store)
                    return;
                store->anchorArrived(id, *anchor);
            }
        });
}

void SessionStore::anchorArrived(const engine::CaptureID& id, const engine::CaptureAnchor& anchor) {
    std::lock_guard lock(mutex_);
    const CaptureEntry* entry = findCapture(id);
    if (entry == nullptr || entry->closing)
        return;
    corvane::v1::Event event;
    *event.mutable_anchor() = ProtoMapping::anchor(id, anchor);
    eventLog_->emit(std::move(event), id, ClientContext::daemon());
}

// The entry is marked closing first, so a second destroy returns at once and no channel or sink can
// be added to it. Channels are destroyed until none names the capture (waiting for those another
// caller is destroying), then the engine stops and the follower is joined without the lock.
void SessionStore::destroyCapture(const engine::CaptureID& id, const ClientContext& by) {
    std::shared_ptr<engine::DefaultCaptureEngine> engine;
    {
        std::lock_guard lock(mutex_);
        CaptureEntry* entry = findCapture(id);
        if (entry == nullptr || entry->closing)
            return;
        entry->closing = true;
        engine = entry->engine;
    }

    for (;;) {
        std::vector<engine::ChannelID> open;
        {
            std::unique_lock lock(mutex_);
            bool othersClosing = false;
            for (const auto& [channelID, channel] : channels_) {
                if (channel.captureID != id)
                    continue;
                if (channel.closing)
                    othersClosing = true;
                else
                    open.push_back(channelID);
            }
            if (open.empty()) {
                if (!othersClosing)
                    break;
                channelRemoved_.wait(lock);
                continue;
            }
        }
        std::sort(open.begin(), open.end(),
                  [](const auto& a, const auto& b) { return a.string() < b.string(); });
        for (const engine::ChannelID& channelID : open)
            destroyChannel(channelID, by, true);
    }

    tearDown(TeardownScope::capture(id));
    engine->stop();

    std::jthread follower;
    {
        std::lock_guard lock(mutex_);
        if (CaptureEntry* entry = findCapture(id))
            follower = std::move(entry->anchorTask);
    }
    if (follower.joinable()) {
        follower.request_stop();
        follower.join();
    }

    const engine::CaptureSnapshot snapshot = engine->snapshot();
    engine::DeviceID deviceID;
    CaptureEntry removed; // released after the lock
    {
        std::lock_guard lock(mutex_);
        auto found = captures_.find(id);
        if (found == captures_.end())
            return;
        deviceID = found->second.deviceID;
        corvane::v1::Capture capture = ProtoMapping::capture(id, deviceID, snapshot, found->second.meta);
        capture.set_state(corvane::v1::CAPTURE_STATE_UNSPECIFIED);
        removed = std::move(found->second);
        captures_.erase(found);
        eventLog_->emit(captureEvent(std::move(capture)), id, by);
    }
    releaseDevice(deviceID, by);
}

// The session's descriptor goes back to available before the registry is told: the registry's repeat
// of the change, whenever it reaches the device mirror, keeps the session's state, so the one device
// event is the destroyer's. Re-validates the descriptor after the registry calls.
void SessionStore::releaseDevice(const engine::DeviceID& deviceID, const ClientContext& by) {
    bool disconnected = false;
    {
        std::lock_guard lock(mutex_);
        auto device = devices_.find(deviceID);
        if (device != devices_.end() && device->second.state == engine::DeviceState::inUse) {
            device->second.state = engine::DeviceState::available;
            eventLog_->emit(deviceEvent(device->second), std::nullopt, by);
        }
        disconnected = device != devices_.end() && device->second.state == engine::DeviceState::disconnected;
    }
    try {
        registry_->markInUse(deviceID, false);
    } catch (const EngineError&) {
        // A radio unlisted or disconnected meanwhile has nothing to release.
    }
    if (!disconnected || registry_->device(deviceID))
        return;
    std::lock_guard lock(mutex_);
    auto device = devices_.find(deviceID);
    if (device != devices_.end() && device->second.state == engine::DeviceState::disconnected &&
        captureOnDevice(deviceID) == nullptr)
        devices_.erase(device);
}

void SessionStore::destroyCaptureChecked(const engine::CaptureID& id, const ClientContext& by) {
    {
        std::lock_guard lock(mutex_);
        if (findCapture(id) == nullptr)
            throw EngineError::captureNotFound(id.string());
        if (swept_.contains(id))
            throw EngineError::deviceSweeping(id.string());
    }
    destroyCapture(id, by);
}

// Re-validates the entry after the snapshot; the message shows the meta as it is then.
std::optional<corvane::v1::Capture> SessionStore::captureMessage(const engine::CaptureID& id,
                                                                 const ClientContext* emitBy) {
    std::shared_ptr<engine::DefaultCaptureEngine> engine;
    {
        std::lock_guard lock(mutex_);
        const CaptureEntry* entry = findCapture(id);
        if (entry == nullptr)
            return std::nullopt;
        engine = entry->engine;
    }
    const engine::CaptureSnapshot snapshot = engine->snapshot();
    std::lock_guard lock(mutex_);
    const CaptureEntry* entry = findCapture(id);
    if (entry == nullptr)
        return std::nullopt;
    corvane::v1::Capture capture = ProtoMapping::capture(id, entry->deviceID, snapshot, entry->meta);
    if (emitBy != nullptr)
        eventLog_->emit(captureEvent(capture), id, *emitBy);
    return capture;
}

std::optional<corvane::v1::Capture> SessionStore::captureProto(const engine::CaptureID& id) {
    return captureMessage(id, nullptr);
}

void SessionStore::publishCapture(const engine::CaptureID& id) {
    const ClientContext daemon = ClientContext::daemon();
    captureMessage(id, &daemon);
}

void SessionStore::emitCapture(const engine::CaptureID& id, const ClientContext& by) {
    captureMessage(id, &by);
}

void SessionStore::touchActivity(const engine::CaptureID& id, const ClientContext& by) {
    if (by.kind == "job")
        return;
    std::lock_guard lock(mutex_);
    if (CaptureEntry* entry = findCapture(id))
        entry->meta.lastInteractiveWriteNs = engine::WallClock::realNowNs();
}

std::shared_ptr<engine::DefaultCaptureEngine> SessionStore::captureEngine(const engine::CaptureID& id) const {
    std::lock_guard lock(mutex_);
    auto found = captures_.find(id);
    return found == captures_.end() ? nullptr : found->second.engine;
}

std::shared_ptr<engine::DefaultCaptureEngine>
SessionStore::liveCaptureEngine(const engine::CaptureID& id) const {
    std::lock_guard lock(mutex_);
    auto found = captures_.find(id);
    return found == captures_.end() || found->second.closing ? nullptr : found->second.engine;
}

std::optional<engine::DeviceDescriptor> SessionStore::deviceDescriptor(const engine::CaptureID& id) const {
    std::lock_guard lock(mutex_);
    auto capture = captures_.find(id);
    if (capture == captures_.end())
        return std::nullopt;
    auto device = devices_.find(capture->second.deviceID);
    if (device == devices_.end())
        return std::nullopt;
    return device->second;
}

} // namespace corvane::server
