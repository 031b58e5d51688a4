// The session's list of radios, mirrored from the device registry; the loss and return of a radio's
// captures; virtual radios that clients attach and detach.

#include <chrono>
#include <exception>
#include <future>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "CorvaneServer/Mapping/ProtoMapping.hpp"
#include "CorvaneServer/RememberedDevices.hpp"
#include "CorvaneServer/Session/SessionDeviceEvents.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/Devices/FilePlaybackDevice.hpp"
#include "EngineCore/Devices/RTLTCPDevice.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/ThreadName.hpp"

namespace corvane::server {

using engine::DeviceEvent;
using engine::DeviceState;
using engine::EngineError;

namespace {

// How long the follower waits for a registry event before it looks at its stop token again.
constexpr std::chrono::milliseconds mirrorWait{200};

std::string endpointKey(const std::string& host, std::uint16_t port) {
    return host + ":" + std::to_string(port);
}

// In use or available with no other program holding the radio: a state only the session's captures
// set. The registry merely repeats each mark, and under load its repeat of one can reach the mirror
// after the session's next mark (a create's "in use" after the destroy's "available"); such a report
// keeps the session's state, and everything else in it is applied.
engine::DeviceDescriptor keepingOwnMark(engine::DeviceDescriptor reported,
                                        const engine::DeviceDescriptor& listed) {
    auto ownMark = [](const engine::DeviceDescriptor& d) {
        return (d.state == DeviceState::inUse || d.state == DeviceState::available) && !heldExternally(d);
    };
    if (ownMark(reported) && ownMark(listed))
        reported.state = listed.state;
    return reported;
}

} // namespace

// ---- Mirror ----

// Subscribes before reading the list, so no change between the two is lost; an event for a radio
// already read is then applied again, which publishes nothing. The follower holds the store weakly
// and is stopped (and joined) by shutdown(). One follower at a time: a second would apply every
// event twice.
void SessionStore::startDeviceMirror() {
    bool following = false;
    {
        std::lock_guard lock(mutex_);
        following = deviceTask_.joinable();
    }
    std::optional<engine::DeviceEventSubscription> subscription;
    if (!following)
        subscription.emplace(registry_->events());
    const auto listed = registry_->devices();
    {
        std::lock_guard lock(mutex_);
        for (const auto& descriptor : listed)
            devices_.insert_or_assign(descriptor.id, descriptor);
    }
    if (!subscription)
        return;

    // Shared, as the seam's entry is copyable; the subscription ends with the last holder.
    auto events = std::make_shared<engine::DeviceEventSubscription>(std::move(*subscription));
    subscription.reset();
    std::jthread follower;
    const auto failure = engine::threadStartFailure([&] {
        follower = engine::startJThread(hooks().threadStart,
                                        [weak = weak_from_this(), events](std::stop_token stop) {
                                            engine::setCurrentThreadName("session-devices");
                                            while (!stop.stop_requested()) {
                                                std::optional<DeviceEvent> event = events->pop(mirrorWait);
                                                if (!event) {
                                                    if (events->ended())
                                                        return;
                                                    continue;
                                                }
                                                std::shared_ptr<SessionStore> store = weak.lock();
                                                if (!store)
                                                    return;
                                                store->applyDeviceEvent(*event);
                                            }
                                        });
    });
    // The listing stays; the subscription goes with `events`.
    if (failure)
        throw EngineError::internalError("the device mirror's thread could not start: " + *failure);
    {
        std::lock_guard lock(mutex_);
        if (!deviceTask_.joinable())
            deviceTask_ = std::move(follower);
    }
    // A follower that lost the race to another start ends here, without the lock.
}

void SessionStore::applyDeviceEvent(const DeviceEvent& event) {
    const ClientContext daemon = ClientContext::daemon();
    try {
        switch (event.kind) {
        case DeviceEvent::Kind::removed: {
            {
                std::lock_guard lock(mutex_);
                if (seeDetach(event.id))
                    return;
                auto found = devices_.find(event.id);
                if (found == devices_.end())
                    return;
                engine::DeviceDescriptor changed = found->second;
                changed.state = DeviceState::disconnected;
                if (captureOnDevice(event.id) != nullptr)
                    found->second = changed;
                else
                    devices_.erase(found);
                eventLog_->emit(deviceEvent(changed), std::nullopt, daemon);
            }
            captureDeviceLost(event.id);
            return;
        }
        case DeviceEvent::Kind::changed: {
            if (!event.descriptor)
                return;
            const engine::DeviceDescriptor& descriptor = *event.descriptor;
            {
                std::lock_guard lock(mutex_);
                auto found = devices_.find(event.id);
                // Every radio comes back as `arrived`; a change of one the session no longer lists is a
                // late report about a radio detached or unplugged meanwhile and must not list it again.
                if (found == devices_.end())
                    return;
                const engine::DeviceDescriptor applied = keepingOwnMark(descriptor, found->second);
                if (found->second != applied) {
                    found->second = applied;
                    eventLog_->emit(deviceEvent(applied), std::nullopt, daemon);
                }
            }
            if (descriptor.state == DeviceState::disconnected)
                captureDeviceLost(event.id);
            return;
        }
        case DeviceEvent::Kind::arrived: {
            if (!event.descriptor)
                return;
            const engine::DeviceDescriptor& descriptor = *event.descriptor;
            {
                std::lock_guard lock(mutex_);
                if (detachesUnseen_.contains(event.id))
                    return;
                auto found = devices_.find(event.id);
                if (found == devices_.end()) {
                    devices_.emplace(event.id, descriptor);
                    eventLog_->emit(deviceEvent(descriptor), std::nullopt, daemon);
                } else if (const auto applied = keepingOwnMark(descriptor, found->second);
                           found->second != applied) {
                    found->second = applied;
                    eventLog_->emit(deviceEvent(applied), std::nullopt, daemon);
                }
            }
            rebindCaptures(event.id);
            return;
        }
        }
    } catch (const std::exception& error) {
        // The follower must go on with the next event whatever one of them ran into.
        log_->error("device event for {} not applied: {}", event.id.string(), error.what());
    }
}

bool SessionStore::seeDetach(const engine::DeviceID& id) {
    auto found = detachesUnseen_.find(id);
    if (found == detachesUnseen_.end())
        return false;
    if (--found->second == 0)
        detachesUnseen_.erase(found);
    return true;
}

std::vector<std::pair<engine::CaptureID, std::shared_ptr<engine::DefaultCaptureEngine>>>
SessionStore::capturesOnDevice(const engine::DeviceID& id) const {
    std::vector<std::pair<engine::CaptureID, std::shared_ptr<engine::DefaultCaptureEngine>>> found;
    for (const auto& [captureID, entry] : captures_)
        if (entry.deviceID == id)
            found.emplace_back(captureID, entry.engine);
    return found;
}

// The captures keep their channels, sinks and streams; only their samples stop.
void SessionStore::captureDeviceLost(const engine::DeviceID& id) {
    std::vector<std::pair<engine::CaptureID, std::shared_ptr<engine::DefaultCaptureEngine>>> lost;
    {
        std::lock_guard lock(mutex_);
        lost = capturesOnDevice(id);
    }
    for (const auto& [captureID, engine] : lost) {
        if (engine->snapshot().detached)
            continue;
        engine->deviceLost();
        publishCapture(captureID);
    }
}

void SessionStore::rebindCaptures(const engine::DeviceID& id) {
    std::vector<std::pair<engine::CaptureID, std::shared_ptr<engine::DefaultCaptureEngine>>> detached;
    {
        std::lock_guard lock(mutex_);
        detached = capturesOnDevice(id);
    }
    for (const auto& [captureID, engine] : detached) {
        if (!engine->snapshot().detached)
            continue;
        std::shared_ptr<engine::RadioDevice> radio = registry_->device(id);
        if (!radio)
            continue;
        try {
            engine->deviceRebound(radio);
        } catch (const std::exception& error) {
            log_->warn("rebind of {} to {} failed: {}", captureID.string(), id.string(), error.what());
            const auto* engineError = dynamic_cast<const EngineError*>(&error);
            if (engineError != nullptr && engineError->code() == EngineError::Code::deviceBusy)
                registry_->markHeldExternally(id);
            continue;
        }
        bool marked = true;
        try {
            registry_->markInUse(id, true);
        } catch (const EngineError&) {
            // The radio went again meanwhile; its next event says so.
            marked = false;
        }
        publishCapture(captureID);
        // The registry's repeat of the mark keeps the session's state: the session sets its own.
        if (!marked)
            continue;
        std::lock_guard lock(mutex_);
        auto device = devices_.find(id);
        if (device != devices_.end() && device->second.state == DeviceState::available &&
            !heldExternally(device->second)) {
            device->second.state = DeviceState::inUse;
            eventLog_->emit(deviceEvent(device->second), std::nullopt, ClientContext::daemon());
        }
    }
}

// ---- Virtual radios ----

// A new file radio is also announced by the registry: whichever of the two comes first lists it and
// publishes, the other finds it listed.
engine::DeviceDescriptor SessionStore::attachFileDevice(const std::string& path, bool loop,
                                                        const ClientContext& by) {
    engine::DeviceDescriptor descriptor = registry_->attachFileDevice(path, loop);
    std::lock_guard lock(mutex_);
    if (devices_.try_emplace(descriptor.id, descriptor).second)
        eventLog_->emit(deviceEvent(descriptor), std::nullopt, by);
    return descriptor;
}

engine::DeviceDescriptor SessionStore::attachRemoteDevice(const std::string& host, std::uint16_t port,
                                                          const ClientContext& by) {
    const std::string key = endpointKey(host, port);
    std::optional<engine::DeviceDescriptor> listed;
    std::shared_future<RemoteAttachOutcome> pending;
    std::promise<RemoteAttachOutcome> attempt;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, descriptor] : devices_) {
            if (descriptor.driver == engine::RTLTCPDevice::driverName && descriptor.serial == key) {
                listed = descriptor;
                break;
            }
        }
        if (!listed) {
            auto running = attachingRemotes_.find(key);
            if (running != attachingRemotes_.end()) {
                pending = running->second;
            } else {
                attachingRemotes_.emplace(key, attempt.get_future().share());
            }
        }
    }

    // Listed already (from the command line, remembered, or waiting for its server): no second
    // connection, no event; the client's claim makes it detachable and remembered.
    if (listed) {
        registry_->claimVirtualDevice(listed->id);
        rememberWhileListed(host, port, listed->id);
        return *listed;
    }
    if (pending.valid()) {
        const RemoteAttachOutcome& outcome = pending.get();
        if (const auto* descriptor = std::get_if<engine::DeviceDescriptor>(&outcome))
            return *descriptor;
        if (const auto* error = std::get_if<EngineError>(&outcome))
            throw EngineError(*error);
        std::rethrow_exception(std::get<std::exception_ptr>(outcome));
    }

    // This caller runs the attempt; the others wait on its outcome. The key leaves the map before
    // they learn it, so a later attach starts afresh.
    std::exception_ptr failure;
    RemoteAttachOutcome outcome;
    try {
        outcome = hostRemoteDevice(host, port, by);
    } catch (const EngineError& error) {
        failure = std::current_exception();
        outcome = error;
    } catch (...) {
        failure = std::current_exception();
        outcome = failure;
    }
    {
        std::lock_guard lock(mutex_);
        attachingRemotes_.erase(key);
    }
    attempt.set_value(outcome);
    if (failure)
        std::rethrow_exception(failure);
    return std::get<engine::DeviceDescriptor>(outcome);
}

// A detach that overtook the attach has already forgotten the endpoint: forget it again after
// remembering it, so the file does not keep a radio the session no longer lists.
void SessionStore::rememberWhileListed(const std::string& host, std::uint16_t port,
                                       const engine::DeviceID& id) {
    if (!remembered_)
        return;
    const RememberedEndpoint endpoint{host, port};
    remembered_->remember(endpoint);
    bool gone = false;
    {
        std::lock_guard lock(mutex_);
        gone = !devices_.contains(id);
    }
    if (gone)
        remembered_->forget(endpoint);
}

engine::DeviceDescriptor SessionStore::hostRemoteDevice(const std::string& host, std::uint16_t port,
                                                        const ClientContext& by) {
    auto device = std::make_shared<engine::RTLTCPDevice>(host, port);
    engine::VirtualAttachment attachment;
    try {
        device->open();
        attachment = registry_->attachVirtualDevice(device, engine::VirtualDeviceOrigin::client);
    } catch (...) {
        device->close();
        throw;
    }
    const engine::DeviceDescriptor& descriptor = attachment.descriptor;
    {
        std::lock_guard lock(mutex_);
        if (devices_.try_emplace(descriptor.id, descriptor).second)
            eventLog_->emit(deviceEvent(descriptor), std::nullopt, by);
    }
    rememberWhileListed(host, port, descriptor.id);
    return descriptor;
}

// Refusals change nothing. Once the captures are destroyed the radio is unlisted for good: a failed
// registry detach still tells every client that it went, then reports the error.
void SessionStore::detachDevice(const engine::DeviceID& id, const ClientContext& by, bool fileOnly) {
    const std::string idText = id.string();
    engine::DeviceDescriptor descriptor;
    {
        std::lock_guard lock(mutex_);
        auto found = devices_.find(id);
        if (found == devices_.end())
            throw EngineError::deviceNotFound(idText);
        descriptor = found->second;
    }
    if (fileOnly && descriptor.driver != engine::FilePlaybackDevice::driverName)
        throw EngineError::invalidArgument(descriptor.model + " is not a file the daemon plays; DetachDevice "
                                                              "takes any device a client attached",
                                           idText);
    if (!registry_->isDetachableVirtualDevice(id))
        throw EngineError::invalidArgument(descriptor.model + " is a radio plugged into this machine, not a "
                                                              "device a client attached; unplug it",
                                           idText);
    if (registry_->virtualDeviceOrigin(id) == engine::VirtualDeviceOrigin::operatorFlag)
        throw EngineError::invalidArgument(descriptor.model + " is configured with --rtltcp on the daemon's "
                                                              "command line; remove the flag",
                                           idText);

    std::vector<std::pair<engine::CaptureID, std::shared_ptr<engine::DefaultCaptureEngine>>> captures;
    {
        std::lock_guard lock(mutex_);
        if (!devices_.contains(id))
            throw EngineError::deviceNotFound(idText);
        if (startingDevices_.contains(id))
            throw EngineError::deviceStarting(idText);
        captures = capturesOnDevice(id);
    }
    for (const auto& [captureID, engine] : captures)
        destroyCapture(captureID, by);

    {
        std::lock_guard lock(mutex_);
        auto found = devices_.find(id);
        if (found == devices_.end())
            throw EngineError::deviceNotFound(idText);
        descriptor = std::move(found->second);
        devices_.erase(found);
        ++detachesUnseen_[id];
    }
    descriptor.state = DeviceState::disconnected;
    try {
        registry_->detachVirtualDevice(id);
    } catch (...) {
        // No removal will be reported for a detach the registry refused.
        {
            std::lock_guard lock(mutex_);
            seeDetach(id);
        }
        emit(deviceEvent(descriptor), std::nullopt, by);
        throw;
    }
    if (descriptor.driver == engine::RTLTCPDevice::driverName && remembered_) {
        if (auto endpoint = RememberedEndpoint::fromSerial(descriptor.serial))
            remembered_->forget(*endpoint);
    }
    emit(deviceEvent(descriptor), std::nullopt, by);
}

} // namespace corvane::server
