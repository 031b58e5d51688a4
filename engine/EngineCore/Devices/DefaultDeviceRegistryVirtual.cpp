// Virtual radios (IQ files and rtl_tcp remotes) in DefaultDeviceRegistry.
// Listing them, their stable keys, their reconnection and the registry's last
// poll step live here.

#include "EngineCore/Devices/DefaultDeviceRegistry.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

#include "EngineCore/Devices/FilePlaybackDevice.hpp"
#include "EngineCore/Devices/RTLTCPDevice.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/ThreadName.hpp"

namespace corvane::engine {

DeviceDescriptor DefaultDeviceRegistry::attachFileDevice(const std::string& path, bool loop) {
    return attachFileDevice(path, loop, true);
}

// The key joins the serial, a hash of the absolute path, with the model, which is the sidecar's
// label or else the file name. Attaching the same path again therefore returns the first radio's
// descriptor, even when loop or realtime differ, and publishes nothing; a changed label makes a
// new key and so a second radio.
DeviceDescriptor DefaultDeviceRegistry::attachFileDevice(const std::string& path, bool loop, bool realtime) {
    // Built before the lock: it reads the pair. A duplicate is dropped after the
    // lock is released.
    auto device = std::make_shared<FilePlaybackDevice>(path, loop, realtime, PlaybackClock::steady(),
                                                       fileSpeed_.load());
    DeviceDescriptor descriptor = device->descriptor();
    const std::string key = descriptor.serial + "|file|" + descriptor.model;

    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : entries_) {
        if (!entry.isUSB() && entry.key == key)
            return entry.descriptor;
    }
    const DeviceID id = stableID(key);
    // Identifier and callback go in before the radio is listed, and the descriptor is read again
    // afterwards because the copy taken above does not have the identifier yet.
    device->assignID(id);
    device->setOnStateChange(stateChangeCallback(id));
    descriptor = device->descriptor();
    Entry entry;
    entry.descriptor = descriptor;
    entry.device = device;
    entry.key = key;
    entry.origin = VirtualDeviceOrigin::client;
    store(id, std::move(entry));
    hub_.publish(DeviceEvent::arrived(descriptor));
    return descriptor;
}

// Lists a radio under serial|driver, or finds the one already listed under that key; the returned
// flag is true in the second case. The arrived event goes out while the mutex is held, so
// subscribers see attaches and detaches in the order in which the table changed.
VirtualAttachment DefaultDeviceRegistry::attachVirtualDevice(std::shared_ptr<RadioDevice> device,
                                                             VirtualDeviceOrigin origin) {
    DeviceDescriptor descriptor = device->descriptor();
    const std::string key = descriptor.serial + "|" + descriptor.driver;
    // Stays false when the very object already listed is handed in again; closing it would cut off
    // the listed radio.
    bool closeGiven = false;
    VirtualAttachment attachment;
    {
        std::lock_guard lock(mutex_);
        auto listed = std::find_if(entries_.begin(), entries_.end(), [&](const auto& item) {
            return !item.second.isUSB() && item.second.key == key;
        });
        if (listed != entries_.end()) {
            // The same endpoint again: the listed radio stays, the given object is
            // closed.
            closeGiven = listed->second.device != device;
            attachment = VirtualAttachment{listed->second.descriptor, true};
            // A client's claim outranks the operator's flag: the origin moves from operatorFlag to
            // client here, and an operatorFlag attach leaves a client's radio as it is.
            if (origin == VirtualDeviceOrigin::client &&
                listed->second.origin == VirtualDeviceOrigin::operatorFlag) {
                Entry entry = listed->second;
                entry.origin = VirtualDeviceOrigin::client;
                store(listed->first, std::move(entry));
            }
        } else {
            const DeviceID id = stableID(key);
            if (auto virtualDevice = std::dynamic_pointer_cast<VirtualDevice>(device)) {
                virtualDevice->assignID(id);
                virtualDevice->setOnStateChange(stateChangeCallback(id));
            }
            descriptor = device->descriptor();
            Entry entry;
            entry.descriptor = descriptor;
            entry.device = device;
            entry.key = key;
            entry.origin = origin;
            store(id, std::move(entry));
            hub_.publish(DeviceEvent::arrived(descriptor));
            attachment = VirtualAttachment{descriptor, false};
        }
    }
    // With the registry's mutex released: closing joins the radio's reader.
    if (closeGiven)
        device->close();
    return attachment;
}

// Turns an operatorFlag radio into a client's one. An unknown identifier, a USB radio and a radio
// that is already a client's are left alone without an error.
void DefaultDeviceRegistry::claimVirtualDevice(const DeviceID& id) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end() || found->second.isUSB() ||
        found->second.origin != VirtualDeviceOrigin::operatorFlag) {
        return;
    }
    Entry entry = found->second;
    entry.origin = VirtualDeviceOrigin::client;
    store(id, std::move(entry));
}

// The local shared_ptr keeps the radio alive after its entry is erased, so close(), which can wait
// for the radio's thread, runs once the mutex is free. A USB radio gets the same error as an
// unknown identifier.
void DefaultDeviceRegistry::detachVirtualDevice(const DeviceID& id) {
    std::shared_ptr<RadioDevice> device;
    {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(id);
        if (found == entries_.end() || found->second.isUSB())
            throw EngineError::deviceNotFound(id.string());
        device = found->second.device;
        erase(id);
        // Published with the change, so the event order follows the table's.
        hub_.publish(DeviceEvent::removed(id));
    }
    device->close();
}

bool DefaultDeviceRegistry::isDetachableVirtualDevice(const DeviceID& id) const {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    return found != entries_.end() && !found->second.isUSB();
}

std::optional<VirtualDeviceOrigin> DefaultDeviceRegistry::virtualDeviceOrigin(const DeviceID& id) const {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end() || found->second.isUSB())
        return std::nullopt;
    return found->second.origin;
}

// Last step of every poll pass, run without the registry's mutex: rtl_tcp
// remotes whose link dropped get a reconnect attempt here, at most one per
// remote at a time.
void DefaultDeviceRegistry::reconnectDisconnectedRemotes() {
    std::vector<std::jthread> finished;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : entries_) {
            if (entry.isUSB() || entry.descriptor.state != DeviceState::disconnected ||
                reconnecting_.contains(id))
                continue;
            auto remote = std::dynamic_pointer_cast<RTLTCPDevice>(entry.device);
            if (!remote)
                continue;
            auto& slot = reconnectAttempts_[id];
            if (slot.joinable())
                finished.push_back(std::move(slot)); // it has reported already
            // The attempt holds the registry and the worker weakly, so a slow open() keeps neither
            // alive, but the remote strongly, as it may be detached meanwhile. It ignores its stop
            // token: a join waits until open() returns.
            std::function<void(std::stop_token)> attempt = [registry = weak_from_this(),
                                                            worker = std::weak_ptr<FifoWorker>(worker_),
                                                            id = id, remote](std::stop_token) {
                setCurrentThreadName("corvane.reconn");
                bool ok = true;
                try {
                    remote->open();
                } catch (const std::exception&) {
                    ok = false; // reported by nobody: the next pass tries again
                }
                auto queue = worker.lock();
                const bool posted = queue && queue->post([registry, id, remote, ok] {
                    if (auto self = registry.lock())
                        self->reconnectFinished(id, remote, ok);
                });
                // With the outcome undelivered and the registry gone, nobody is left to close the
                // link that was just opened.
                if (!posted && ok && registry.expired())
                    remote->close();
            };
            if (const auto noThread =
                    threadStartFailure([&] { slot = startJThread(threadStart_, std::move(attempt)); })) {
                // Not marked as under way, so the next pass tries again.
                log_->warn("reconnect attempt for {} could not start: {}", id.string(), *noThread);
                continue;
            }
            // Marked after the start yet still under the mutex that reconnectFinished() needs, so
            // even an attempt that ends at once cannot have its mark erased before it is set.
            reconnecting_.insert(id);
        }
    }
    for (auto& thread : finished)
        thread.join();
}

// Takes the result of one attempt on the registry's worker. The mark goes whatever the outcome; a
// failed attempt changes nothing else, so the entry stays disconnected and the next poll pass
// tries again.
void DefaultDeviceRegistry::reconnectFinished(const DeviceID& id, const std::shared_ptr<RTLTCPDevice>& device,
                                              bool ok) {
    bool stale = false;
    {
        std::lock_guard lock(mutex_);
        reconnecting_.erase(id);
        const auto found = entries_.find(id);
        if (found == entries_.end() || found->second.device != device) {
            // Detached (or replaced) while the attempt ran: nobody else will close
            // this object.
            stale = true;
        } else if (ok && found->second.descriptor.state == DeviceState::disconnected) {
            DeviceDescriptor descriptor = device->descriptor();
            // The link can drop again between open() and this task. The entry then stays
            // disconnected, without an arrived event, and is left to the next pass.
            if (descriptor.state == DeviceState::available) {
                Entry entry = found->second;
                entry.descriptor = descriptor;
                store(id, std::move(entry));
                hub_.publish(DeviceEvent::arrived(std::move(descriptor)));
            }
        }
    }
    if (stale)
        device->close();
}

// Moves the threads out under the mutex and joins them without it, since an attempt can sit in
// open() for as long as the connection takes and other callers would be held up.
void DefaultDeviceRegistry::joinReconnects() {
    std::unordered_map<DeviceID, std::jthread> attempts;
    {
        std::lock_guard lock(mutex_);
        attempts.swap(reconnectAttempts_);
    }
    for (auto& [id, thread] : attempts) {
        if (thread.joinable())
            thread.join();
    }
    // An attempt whose outcome could not be posted must not block the remote's
    // next attempt.
    std::lock_guard lock(mutex_);
    reconnecting_.clear();
}

} // namespace corvane::engine
