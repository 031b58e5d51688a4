// Probe gates, probe application and the held state of DefaultDeviceRegistry.

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "EngineCore/Devices/DefaultDeviceRegistry.hpp"
#include "EngineCore/Devices/HackRFDevice.hpp"
#include "EngineCore/Devices/RadioState.hpp"

namespace corvane::engine {

namespace {

constexpr const char* serialCollision = "serial_collision";
constexpr const char* heldExternallyFeature = "held_externally";
constexpr const char* unknownTuner = "unknown";

std::string rtlsdrKey(const RTLSDRProbe& probe) {
    return probe.serial + "|" + probe.manufacturer + "|" + probe.product;
}

std::string hackrfKey(const HackRFProbe& probe) {
    return probe.serial + "|hackrf";
}

// The n-th radio of a pass with an already used key gets "#n"; the first keeps the plain key.
struct PassKeys {
    std::map<std::string, int> seen;
    std::unordered_set<std::string> used;

    std::pair<std::string, bool> next(const std::string& base) {
        int n = seen[base]++;
        std::string key = n == 0 ? base : base + "#" + std::to_string(n);
        // A product string that itself ends in "#1" could meet a numbered key: count on past it.
        while (!used.insert(key).second)
            key = base + "#" + std::to_string(++n);
        return {key, n > 0};
    }
};

void setFlag(DeviceDescriptor& descriptor, const char* name, bool value) {
    descriptor.features[name] = value;
}

void markHeld(DeviceDescriptor& descriptor) {
    descriptor.state = DeviceState::inUse;
    setFlag(descriptor, heldExternallyFeature, true);
}

bool hasCollisionFlag(const DeviceDescriptor& descriptor) {
    auto found = descriptor.features.find(serialCollision);
    return found != descriptor.features.end() && found->second == FeatureValue{true};
}

} // namespace

bool DefaultDeviceRegistry::gateSkips(const DeviceID& id, const Entry& entry, bool probedSuccessfully) const {
    bool inUse = entry.descriptor.state == DeviceState::inUse;
    if (entry.heldExternally)
        return probeBackoff_.waiting(id, pollTick_); // still waiting for its next try
    if (inUse)
        return true; // a capture of ours holds it
    return probedSuccessfully;
}

RTLSDRDevice::ProbeGate DefaultDeviceRegistry::advanceTickAndProbeGate() {
    ++pollTick_;
    auto skip = std::make_shared<std::unordered_set<std::string>>();
    for (const auto& [id, entry] : entries_) {
        if (!entry.rtlIndex)
            continue;
        auto* dongle = dynamic_cast<RTLSDRDevice*>(entry.device.get());
        bool probed = dongle != nullptr && dongle->probe().tuner != unknownTuner;
        if (!gateSkips(id, entry, probed))
            continue;
        // Only a key with a collision number carries "#n"; a product string may hold "#" itself.
        std::string base = entry.key;
        if (hasCollisionFlag(entry.descriptor))
            base = base.substr(0, base.rfind('#'));
        skip->insert(base + "@" + std::to_string(*entry.rtlIndex));
    }
    return [skip](const RTLSDRProbe& probe) {
        return !skip->contains(rtlsdrKey(probe) + "@" + std::to_string(probe.index));
    };
}

HackRFProbeGate DefaultDeviceRegistry::hackrfProbeGate() {
    auto skip = std::make_shared<std::unordered_set<std::string>>();
    for (const auto& [id, entry] : entries_) {
        if (!entry.hackrfSerial)
            continue;
        auto* board = dynamic_cast<HackRFDevice*>(entry.device.get());
        bool probed = board != nullptr && board->probe().probed;
        if (gateSkips(id, entry, probed))
            skip->insert(*entry.hackrfSerial);
    }
    return [skip](const HackRFProbe& probe) { return !skip->contains(probe.serial); };
}

std::int64_t DefaultDeviceRegistry::scheduleReprobe(const DeviceID& id) {
    return probeBackoff_.schedule(id, pollTick_);
}

void DefaultDeviceRegistry::logProbeFailure(const DeviceDescriptor& descriptor, const char* call,
                                            std::int32_t rc, bool first, std::int64_t nextMs) {
    std::int64_t seconds = nextMs / 1000;
    // On Linux librtlsdr's -3 is a permission problem, not another program: say what helps.
    bool accessDenied = std::string_view(call) == "rtlsdr_open" && rc == -3;
    if (first && accessDenied)
        log_->info(
            "radio {} ({}) could not be opened ({} rc {}): no permission on its USB device (udev rules "
            "60-librtlsdr0.rules, group plugdev); reported IN_USE, re-checking in {} s (backoff up to 60 s)",
            descriptor.serial, descriptor.model, call, rc, seconds);
    else if (first)
        log_->info("radio {} ({}) could not be opened ({} rc {}): another program holds it; reported IN_USE, "
                   "re-checking in {} s (backoff up to 60 s)",
                   descriptor.serial, descriptor.model, call, rc, seconds);
    else if (accessDenied)
        log_->debug("radio {} still not accessible ({} rc {}); next check in {} s", descriptor.serial, call,
                    rc, seconds);
    else
        log_->debug("radio {} still held by another program ({} rc {}); next check in {} s",
                    descriptor.serial, call, rc, seconds);
}

void DefaultDeviceRegistry::holdFromProbe(const DeviceID& id, Entry& entry, bool collision, const char* call,
                                          std::int32_t rc, std::optional<std::uint32_t> index) {
    bool wasHeld = entry.heldExternally;
    entry.heldExternally = true;
    std::int64_t delay = scheduleReprobe(id);
    setRadioState(*entry.device, DeviceState::inUse);
    DeviceDescriptor descriptor = entry.device->descriptor();
    markHeld(descriptor);
    setFlag(descriptor, serialCollision, collision);
    if (index) {
        if (auto* dongle = dynamic_cast<RTLSDRDevice*>(entry.device.get()))
            dongle->setIndex(*index);
        entry.rtlIndex = index;
    }
    bool changed = descriptor != entry.descriptor;
    entry.descriptor = descriptor;
    store(id, entry);
    if (changed)
        hub_.publish(DeviceEvent::changed(descriptor));
    logProbeFailure(descriptor, call, rc, !wasHeld, delay);
}

std::vector<DefaultDeviceRegistry::SeenRadio>
DefaultDeviceRegistry::seeRadios(const std::vector<std::string>& baseKeys, bool dongles) {
    PassKeys keys;
    std::vector<SeenRadio> seen;
    std::unordered_set<DeviceID> seenIDs;
    for (const auto& base : baseKeys) {
        auto [key, collision] = keys.next(base);
        DeviceID id = stableID(key);
        seen.push_back({id, key, collision});
        seenIDs.insert(id);
    }

    // Removals come first.
    std::vector<DeviceID> gone;
    for (const auto& [id, entry] : entries_)
        if ((dongles ? entry.rtlIndex.has_value() : entry.hackrfSerial.has_value()) && !seenIDs.contains(id))
            gone.push_back(id);
    for (const auto& id : gone) {
        auto device = entries_.at(id).device;
        erase(id);
        probeBackoff_.remove(id);
        setRadioState(*device, DeviceState::disconnected); // a capture still holding the object sees it
        hub_.publish(DeviceEvent::removed(id));
    }
    return seen;
}

void DefaultDeviceRegistry::addUSBRadio(const DeviceID& id, Entry entry, bool collision,
                                        std::optional<std::int32_t> openError, const char* call) {
    setFlag(entry.descriptor, serialCollision, collision);
    std::int64_t delay = 0;
    if (openError) {
        entry.heldExternally = true;
        delay = scheduleReprobe(id);
        setRadioState(*entry.device, DeviceState::inUse);
        markHeld(entry.descriptor);
    }
    DeviceDescriptor descriptor = entry.descriptor;
    store(id, std::move(entry));
    if (openError)
        logProbeFailure(descriptor, call, *openError, true, delay);
    hub_.publish(DeviceEvent::arrived(std::move(descriptor)));
}

void DefaultDeviceRegistry::endHold(const DeviceID& id, Entry& entry, const std::string& availableAgain) {
    probeBackoff_.remove(id);
    setRadioState(*entry.device, DeviceState::available);
    log_->info("{}", availableAgain);
    entry.heldExternally = false;
}

DeviceDescriptor DefaultDeviceRegistry::refreshedDescriptor(const Entry& entry, bool collision) const {
    DeviceDescriptor descriptor = entry.device->descriptor();
    setFlag(descriptor, serialCollision, collision);
    if (entry.heldExternally)
        markHeld(descriptor);
    else
        descriptor.features.erase(heldExternallyFeature);
    return descriptor;
}

void DefaultDeviceRegistry::applyProbes(const std::vector<RTLSDRProbe>& probes) {
    std::vector<std::string> baseKeys;
    for (const auto& probe : probes)
        baseKeys.push_back(rtlsdrKey(probe));
    auto seen = seeRadios(baseKeys, true);

    for (std::size_t i = 0; i < probes.size(); ++i) {
        const RTLSDRProbe& probe = probes[i];
        const auto& [id, key, collision] = seen[i];
        auto found = entries_.find(id);
        if (found == entries_.end()) {
            auto dongle = std::make_shared<RTLSDRDevice>(probe, id);
            dongle->setOnStateChange(stateChangeCallback(id));
            addUSBRadio(
                id, Entry{dongle->descriptor(), dongle, probe.index, std::nullopt, key, std::nullopt, false},
                collision, probe.openError, "rtlsdr_open");
            continue;
        }

        Entry entry = found->second;
        auto* dongle = dynamic_cast<RTLSDRDevice*>(entry.device.get());
        if (dongle == nullptr)
            continue;
        if (entry.descriptor.state == DeviceState::inUse && !entry.heldExternally) {
            // A capture of ours streams from it: only follow a move in librtlsdr's list, silently.
            if (entry.rtlIndex != probe.index) {
                setFlag(entry.descriptor, serialCollision, collision);
                dongle->setIndex(probe.index);
                entry.rtlIndex = probe.index;
                store(id, std::move(entry));
            }
            continue;
        }
        if (probe.openError) {
            holdFromProbe(id, entry, collision, "rtlsdr_open", *probe.openError, probe.index);
            continue;
        }
        if (entry.heldExternally && probe.tuner != unknownTuner)
            endHold(id, entry,
                    "dongle " + entry.descriptor.serial + " (" + entry.descriptor.model +
                        ") is available again");
        if (dongle->probe().tuner == unknownTuner && probe.tuner != unknownTuner)
            dongle->updateProbe(probe);
        DeviceDescriptor descriptor = refreshedDescriptor(entry, collision);
        if (entry.rtlIndex == probe.index && descriptor == entry.descriptor)
            continue;
        dongle->setIndex(probe.index);
        entry.rtlIndex = probe.index;
        entry.descriptor = descriptor;
        store(id, std::move(entry));
        hub_.publish(DeviceEvent::changed(std::move(descriptor)));
    }
}

void DefaultDeviceRegistry::applyHackRFProbes(const std::vector<HackRFProbe>& probes) {
    std::vector<std::string> baseKeys;
    for (const auto& probe : probes)
        baseKeys.push_back(hackrfKey(probe));
    auto seen = seeRadios(baseKeys, false);

    for (std::size_t i = 0; i < probes.size(); ++i) {
        const HackRFProbe& probe = probes[i];
        const auto& [id, key, collision] = seen[i];
        auto found = entries_.find(id);
        if (found == entries_.end()) {
            auto board = std::make_shared<HackRFDevice>(probe, id, hackrf_);
            board->setOnStateChange(stateChangeCallback(id));
            addUSBRadio(
                id, Entry{board->descriptor(), board, std::nullopt, probe.serial, key, std::nullopt, false},
                collision, probe.openError, "hackrf_device_list_open");
            continue;
        }

        Entry entry = found->second;
        auto* board = dynamic_cast<HackRFDevice*>(entry.device.get());
        if (board == nullptr)
            continue;
        if (entry.descriptor.state == DeviceState::inUse && !entry.heldExternally)
            continue; // a capture of ours streams from it: left entirely alone
        if (probe.openError) {
            holdFromProbe(id, entry, collision, "hackrf_device_list_open", *probe.openError, std::nullopt);
            continue;
        }
        if (entry.heldExternally && probe.probed)
            endHold(id, entry,
                    "HackRF " + entry.descriptor.serial + " (" + entry.descriptor.model +
                        ") is available again");
        if (!board->probe().probed && probe.probed)
            board->updateProbe(probe);
        DeviceDescriptor descriptor = refreshedDescriptor(entry, collision);
        if (descriptor == entry.descriptor)
            continue;
        entry.descriptor = descriptor;
        store(id, std::move(entry));
        hub_.publish(DeviceEvent::changed(std::move(descriptor)));
    }
}

void DefaultDeviceRegistry::markHeldExternally(const DeviceID& id) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end() || !found->second.isUSB())
        return;
    Entry entry = found->second;
    DeviceState state = entry.descriptor.state;
    if (state == DeviceState::disconnected || (state == DeviceState::inUse && !entry.heldExternally))
        return;
    bool firstReport = state != DeviceState::inUse && !entry.heldExternally;
    std::int64_t delay = scheduleReprobe(id);
    setRadioState(*entry.device, DeviceState::inUse);
    DeviceDescriptor before = entry.descriptor;
    markHeld(entry.descriptor);
    entry.heldExternally = true;
    DeviceDescriptor descriptor = entry.descriptor;
    store(id, std::move(entry));
    if (descriptor != before)
        hub_.publish(DeviceEvent::changed(descriptor));
    // The busy codes Linux gives for a radio another program has open.
    bool board = descriptor.driver == HackRFDevice::driverName;
    logProbeFailure(descriptor, board ? "hackrf_open_by_serial" : "rtlsdr_open", board ? -1000 : -6,
                    firstReport, delay);
}

} // namespace corvane::engine
