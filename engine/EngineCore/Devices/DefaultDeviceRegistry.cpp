#include "EngineCore/Devices/DefaultDeviceRegistry.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <utility>

#include "EngineCore/BlockingWork.hpp"
#include "EngineCore/Devices/HackRFDevice.hpp"
#include "EngineCore/Devices/RadioState.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/ThreadName.hpp"

namespace corvane::engine {

namespace {

// The last reference to the registry may drop on the poll thread itself: that thread is detached
// rather than joined, and finds its stop requested once the pass returns.
void endPollTask(std::jthread& task) {
    if (!task.joinable())
        return;
    task.request_stop();
    if (task.get_id() == std::this_thread::get_id())
        task.detach();
    else
        task.join();
}

} // namespace

std::shared_ptr<DefaultDeviceRegistry> DefaultDeviceRegistry::create(std::optional<std::string> persistPath,
                                                                     std::int64_t pollIntervalMs,
                                                                     bool enumerateHardware,
                                                                     std::shared_ptr<HackRFLibrary> hackrf) {
    return std::make_shared<DefaultDeviceRegistry>(Passkey{}, std::move(persistPath), pollIntervalMs,
                                                   enumerateHardware, std::move(hackrf));
}

DefaultDeviceRegistry::DefaultDeviceRegistry(Passkey, std::optional<std::string> persistPath,
                                             std::int64_t pollIntervalMs, bool enumerateHardware,
                                             std::shared_ptr<HackRFLibrary> hackrf)
    : persistPath_(std::move(persistPath)), pollIntervalMs_(std::max<std::int64_t>(pollIntervalMs, 10)),
      enumerateHardware_(enumerateHardware), hackrf_(std::move(hackrf)), log_(logger("corvane.registry")),
      probeBackoff_(pollIntervalMs_), worker_(std::make_shared<FifoWorker>("corvane.regwork")) {
    if (persistPath_) {
        idMapFile_.emplace(*persistPath_);
        idMap_ = idMapFile_->read();
    }
    worker_->start();
}

DefaultDeviceRegistry::~DefaultDeviceRegistry() {
    endPollTask(pollTask_);
    // Their outcomes reach the worker before it drains and stops.
    joinReconnects();
    worker_->stop();
    hub_.finishAll();
}

void DefaultDeviceRegistry::start() {
    std::lock_guard lock(mutex_);
    if (started_)
        return;
    worker_->start();
    // The loop runs without USB enumeration too: its passes are also what brings back an rtl_tcp
    // radio whose server went away, and a daemon without hardware still serves remote radios.
    std::function<void(std::stop_token)> loop = [registry = weak_from_this(),
                                                 interval = pollIntervalMs_](std::stop_token stop) {
        setCurrentThreadName("corvane.regpoll");
        std::mutex sleepMutex;
        std::condition_variable_any sleep;
        while (!stop.stop_requested()) {
            {
                auto self = registry.lock();
                if (!self)
                    return;
                try {
                    self->poll();
                } catch (const std::exception& error) {
                    self->log_->error("device poll pass failed: {}", error.what());
                }
            }
            std::unique_lock sleeping(sleepMutex);
            sleep.wait_for(sleeping, stop, std::chrono::milliseconds(interval), [] { return false; });
        }
    };
    if (const auto noThread =
            threadStartFailure([&] { pollTask_ = startJThread(threadStart_, std::move(loop)); }))
        throw EngineError::internalError("device poll thread could not start: " + *noThread);
    started_ = true;
}

void DefaultDeviceRegistry::setThreadStart(JThreadStart start) {
    std::lock_guard lock(mutex_);
    threadStart_ = std::move(start);
}

void DefaultDeviceRegistry::stop() {
    std::jthread task;
    {
        std::lock_guard lock(mutex_);
        started_ = false;
        task = std::move(pollTask_);
    }
    endPollTask(task);
    // Their outcomes reach the worker before it drains and stops.
    joinReconnects();
    worker_->stop();
    hub_.finishAll();
}

bool DefaultDeviceRegistry::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

void DefaultDeviceRegistry::poll() {
    std::lock_guard pass(passMutex_);
    if (enumerateHardware_)
        enumerateUSB();
    reconnectDisconnectedRemotes();
}

void DefaultDeviceRegistry::enumerateUSB() {
    RTLSDRDevice::ProbeGate rtlsdrGate;
    HackRFProbeGate hackrfGate;
    std::set<std::uint32_t> rtlsdrClaimed;
    std::set<std::string> hackrfClaimed;
    std::uint64_t usbGeneration = 0;
    {
        std::lock_guard lock(mutex_);
        reportMissingBackends();
        rtlsdrGate = advanceTickAndProbeGate();
        hackrfGate = hackrfProbeGate();
        // Radios a capture of ours holds open: the drivers must not try to open them.
        for (const auto& [id, entry] : entries_) {
            if (entry.descriptor.state != DeviceState::inUse || entry.heldExternally)
                continue;
            if (entry.rtlIndex)
                rtlsdrClaimed.insert(*entry.rtlIndex);
            if (entry.hackrfSerial)
                hackrfClaimed.insert(*entry.hackrfSerial);
        }
        usbGeneration = usbGeneration_;
    }

    // Each driver on its own: one that fails must not hide what the other found.
    Enumeration found = BlockingWork::run([&] {
        Enumeration result;
        try {
            result.rtlsdr = RTLSDRDevice::enumerate(rtlsdrClaimed, rtlsdrGate);
        } catch (const std::exception& error) {
            result.rtlsdrFailure = error.what();
        }
        try {
            result.hackrf = HackRFDevice::enumerate(hackrfClaimed, hackrfGate, hackrf_);
        } catch (const std::exception& error) {
            result.hackrfFailure = error.what();
        }
        return result;
    });

    std::lock_guard lock(mutex_);
    noteEnumerationOutcome(rtlsdrFailure_, found.rtlsdrFailure);
    noteEnumerationOutcome(hackrfFailure_, found.hackrfFailure);
    if (usbGeneration_ != usbGeneration)
        return; // a USB radio changed meanwhile; the next pass enumerates afresh
    if (found.rtlsdr)
        applyProbes(*found.rtlsdr);
    if (found.hackrf)
        applyHackRFProbes(*found.hackrf);
}

void DefaultDeviceRegistry::reportMissingBackends() {
    if (reportedMissingBackends_)
        return;
    reportedMissingBackends_ = true;
    if (!RTLSDRDevice::backendAvailable())
        log_->info("RTL-SDR backend unavailable ({}); continuing without local RTL-SDR hardware",
                   RTLSDRDevice::backendLoadError().value_or("library not found"));
    // A library given in place of the system one is always there.
    if (hackrf_.get() == SystemHackRFLibrary::shared().get() && !HackRFDevice::backendAvailable())
        log_->info("HackRF backend unavailable ({}); continuing without local HackRF hardware",
                   HackRFDevice::backendLoadError().value_or("library not found"));
}

void DefaultDeviceRegistry::noteEnumerationOutcome(std::optional<std::string>& lastFailure,
                                                   const std::optional<std::string>& failure) {
    // Once per distinct failure: a library that keeps failing would otherwise warn on every pass.
    if (failure && failure != lastFailure)
        log_->warn("device enumeration failed ({}); keeping the known dongles until the next poll", *failure);
    lastFailure = failure;
}

std::vector<DeviceDescriptor> DefaultDeviceRegistry::devices() {
    std::vector<std::pair<std::string, DeviceDescriptor>> listed;
    {
        std::lock_guard lock(mutex_);
        listed.reserve(entries_.size());
        for (const auto& [id, entry] : entries_)
            listed.emplace_back(id.string(), entry.descriptor);
    }
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<DeviceDescriptor> descriptors;
    descriptors.reserve(listed.size());
    for (auto& [text, descriptor] : listed)
        descriptors.push_back(std::move(descriptor));
    return descriptors;
}

std::shared_ptr<RadioDevice> DefaultDeviceRegistry::device(const DeviceID& id) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : found->second.device;
}

DeviceEventSubscription DefaultDeviceRegistry::events() {
    return hub_.subscribe();
}

void DefaultDeviceRegistry::markInUse(const DeviceID& id, bool inUse) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end())
        throw EngineError::deviceNotFound(id.string());
    Entry entry = found->second;
    if (entry.descriptor.state == DeviceState::disconnected)
        throw EngineError::deviceDetached(id.string());
    DeviceState wanted = inUse ? DeviceState::inUse : DeviceState::available;
    if (entry.descriptor.state == wanted && !entry.heldExternally)
        return;
    // The daemon's own open succeeded (or its capture ended): whatever held the radio let go.
    entry.descriptor.state = wanted;
    entry.heldExternally = false;
    entry.descriptor.features.erase("held_externally");
    probeBackoff_.remove(id);
    setRadioState(*entry.device, wanted);
    DeviceDescriptor descriptor = entry.descriptor;
    store(id, std::move(entry));
    hub_.publish(DeviceEvent::changed(std::move(descriptor)));
}

DeviceStateCallback DefaultDeviceRegistry::stateChangeCallback(const DeviceID& id) {
    // Weak on both: the radio may outlive the registry, and its thread must never run the registry's
    // destructor. The worker keeps the reports in order.
    return [registry = weak_from_this(), worker = std::weak_ptr<FifoWorker>(worker_), id](DeviceState state) {
        if (auto queue = worker.lock())
            queue->post([registry, id, state] {
                if (auto self = registry.lock())
                    self->deviceStateChanged(id, state);
            });
    };
}

void DefaultDeviceRegistry::deviceStateChanged(const DeviceID& id, DeviceState state) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end() || found->second.descriptor.state == state)
        return;
    Entry entry = found->second;
    entry.descriptor.state = state;
    DeviceDescriptor descriptor = entry.descriptor;
    store(id, std::move(entry));
    hub_.publish(DeviceEvent::changed(std::move(descriptor)));
}

DeviceID DefaultDeviceRegistry::stableID(const std::string& key) {
    auto found = idMap_.ids.find(key);
    if (found != idMap_.ids.end())
        return found->second;
    DeviceID id;
    idMap_.ids.emplace(key, id);
    persist();
    return id;
}

void DefaultDeviceRegistry::persist() {
    // A failed write is not an error: the map in memory stays authoritative and the next new id retries.
    if (idMapFile_)
        idMapFile_->write(idMap_);
}

void DefaultDeviceRegistry::store(const DeviceID& id, Entry entry) {
    ++tableGeneration_;
    bool usb = entry.isUSB();
    auto found = entries_.find(id);
    if (found != entries_.end()) {
        usb = usb || found->second.isUSB();
        found->second = std::move(entry);
    } else {
        entries_.emplace(id, std::move(entry));
    }
    if (usb)
        ++usbGeneration_;
}

void DefaultDeviceRegistry::erase(const DeviceID& id) {
    auto found = entries_.find(id);
    if (found == entries_.end())
        return;
    ++tableGeneration_;
    if (found->second.isUSB())
        ++usbGeneration_;
    entries_.erase(found);
}

} // namespace corvane::engine
