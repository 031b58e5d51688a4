#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <spdlog/logger.h>

#include "EngineCore/DeviceDescriptor.hpp"
#include "EngineCore/DeviceState.hpp"
#include "EngineCore/Devices/DeviceEventHub.hpp"
#include "EngineCore/Devices/DeviceIDMap.hpp"
#include "EngineCore/Devices/DeviceIDMapFile.hpp"
#include "EngineCore/Devices/DeviceRegistry.hpp"
#include "EngineCore/Devices/FifoWorker.hpp"
#include "EngineCore/Devices/HackRFLibrary.hpp"
#include "EngineCore/Devices/HackRFProbe.hpp"
#include "EngineCore/Devices/HeldRadioBackoff.hpp"
#include "EngineCore/Devices/RTLSDRDevice.hpp"
#include "EngineCore/Devices/RTLSDRProbe.hpp"
#include "EngineCore/Devices/RTLTCPDevice.hpp"
#include "EngineCore/Devices/RadioDevice.hpp"
#include "EngineCore/Devices/SystemHackRFLibrary.hpp"
#include "EngineCore/Devices/VirtualDeviceOrigin.hpp"
#include "EngineCore/Identifiers.hpp"

namespace corvane::engine {

// The daemon's one list of radios: finds RTL-SDR dongles and HackRF boards by polling their
// libraries, names each by a DeviceID that stays with its stable key, follows every radio's state and
// publishes each change as a DeviceEvent.
//
// A serial object: one mutex over all state. A poll pass enumerates USB with the mutex released and
// applies the probes afterwards; events are published under the mutex, so every subscriber sees them in
// the order of the changes. State reports of the radios run one at a time, in arrival order, on the
// registry's own worker thread. Lives in a shared_ptr (create()): its threads and the radios'
// callbacks hold it weakly. The registry may take a radio's lock while holding its own, never the reverse.
class DefaultDeviceRegistry final : public DeviceRegistry,
                                    public std::enable_shared_from_this<DefaultDeviceRegistry> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    static constexpr std::int64_t probeBackoffMinMs = HeldRadioBackoff::minDelayMs;
    static constexpr std::int64_t probeBackoffMaxMs = HeldRadioBackoff::maxDelayMs;

    // persistPath: the device-ID map file, none to keep identifiers in memory only.
    // pollIntervalMs: period of the poll (USB hot-plug when enumerateHardware, and lost rtl_tcp radios),
    // raised to at least 10.
    // hackrf: the library through which HackRF boards are found and driven.
    static std::shared_ptr<DefaultDeviceRegistry>
    create(std::optional<std::string> persistPath = std::nullopt, std::int64_t pollIntervalMs = 1000,
           bool enumerateHardware = true,
           std::shared_ptr<HackRFLibrary> hackrf = SystemHackRFLibrary::shared());

    DefaultDeviceRegistry(Passkey, std::optional<std::string> persistPath, std::int64_t pollIntervalMs,
                          bool enumerateHardware, std::shared_ptr<HackRFLibrary> hackrf);
    ~DefaultDeviceRegistry() override;

    DefaultDeviceRegistry(const DefaultDeviceRegistry&) = delete;
    DefaultDeviceRegistry& operator=(const DefaultDeviceRegistry&) = delete;

    // Starts the poll loop (only with hardware enumeration): a pass at once, then one every
    // pollIntervalMs after the previous pass ended. Does nothing when started.
    void start();
    // What starts the poll loop's thread and each reconnect attempt's (a plain std::jthread when
    // empty).
    void setThreadStart(JThreadStart start);
    // Ends the poll loop and the worker (joining both) and every event subscription.
    void stop();
    // One hot-plug pass. Passes never overlap.
    void poll();

    std::vector<DeviceDescriptor> devices() override;
    std::shared_ptr<RadioDevice> device(const DeviceID& id) override;
    DeviceEventSubscription events() override;

    // A capture of this daemon took (true) or released (false) the radio. DEVICE_NOT_FOUND for an
    // unlisted radio, DEVICE_DETACHED for a disconnected one.
    void markInUse(const DeviceID& id, bool inUse);
    // Opening the radio for a capture failed because another program holds it.
    void markHeldExternally(const DeviceID& id);

    DeviceDescriptor attachFileDevice(const std::string& path, bool loop) override;
    VirtualAttachment attachVirtualDevice(std::shared_ptr<RadioDevice> device,
                                          VirtualDeviceOrigin origin = VirtualDeviceOrigin::client) override;
    void detachVirtualDevice(const DeviceID& id) override;
    // realtime false plays the file flat out.
    DeviceDescriptor attachFileDevice(const std::string& path, bool loop, bool realtime);
    // File radios attached from now on play `speed` times their file's rate (1 unless set): a daemon
    // under test that waits on what its recordings hold, not on their pace. Times reckoned from
    // sample counts then run ahead of the clock.
    void setFilePlaybackSpeed(double speed) noexcept { fileSpeed_.store(speed); }
    double filePlaybackSpeed() const noexcept { return fileSpeed_.load(); }
    // An operatorFlag radio becomes the client's; anything else is left as it is. No event.
    void claimVirtualDevice(const DeviceID& id);
    // True for a listed virtual radio.
    bool isDetachableVirtualDevice(const DeviceID& id) const;
    // Who attached a listed virtual radio; none for USB radios and unlisted identifiers.
    std::optional<VirtualDeviceOrigin> virtualDeviceOrigin(const DeviceID& id) const;

    // The callback the registry installs on the radio listed under id: it hands each state the radio
    // reports to the worker, which applies them in order.
    DeviceStateCallback stateChangeCallback(const DeviceID& id);

    std::int64_t pollIntervalMs() const noexcept { return pollIntervalMs_; }
    bool started() const;

private:
    struct Entry {
        DeviceDescriptor descriptor; // what the registry reports; its id is the entry's key
        std::shared_ptr<RadioDevice> device;
        std::optional<std::uint32_t> rtlIndex;     // RTL-SDR dongles only
        std::optional<std::string> hackrfSerial;   // HackRF boards only
        std::string key;                           // stable key in idMap_
        std::optional<VirtualDeviceOrigin> origin; // virtual radios only
        bool heldExternally = false;

        bool isUSB() const noexcept { return rtlIndex.has_value() || hackrfSerial.has_value(); }
    };

    struct Enumeration {
        std::optional<std::vector<RTLSDRProbe>> rtlsdr; // none when the enumeration failed
        std::optional<std::vector<HackRFProbe>> hackrf;
        std::optional<std::string> rtlsdrFailure;
        std::optional<std::string> hackrfFailure;
    };

    // The USB part of a pass: gates and claimed sets under mutex_, enumeration without it, then the
    // probes of each driver that answered.
    void enumerateUSB();
    void reportMissingBackends();
    void noteEnumerationOutcome(std::optional<std::string>& lastFailure,
                                const std::optional<std::string>& failure);

    // Poll pass, last step: virtual radios whose link dropped. Called without mutex_.
    void reconnectDisconnectedRemotes();
    // On the worker: the outcome of one reconnect attempt.
    void reconnectFinished(const DeviceID& id, const std::shared_ptr<RTLTCPDevice>& device, bool ok);
    // Waits for the reconnect attempts under way (stop and destruction); called without mutex_.
    void joinReconnects();

    // Needs mutex_.
    DeviceID stableID(const std::string& key);
    void persist();
    void store(const DeviceID& id, Entry entry);
    void erase(const DeviceID& id);
    void deviceStateChanged(const DeviceID& id, DeviceState state);

    // Probe gates, probe application and the held state; all need mutex_.
    struct SeenRadio {
        DeviceID id;
        std::string key; // with its "#n" where an earlier radio of the pass had the same one
        bool collision;
    };
    RTLSDRDevice::ProbeGate advanceTickAndProbeGate();
    HackRFProbeGate hackrfProbeGate();
    void applyProbes(const std::vector<RTLSDRProbe>& probes);
    void applyHackRFProbes(const std::vector<HackRFProbe>& probes);
    // Names the radios of one kind in a pass (one per base key, in order) and removes the listed radios
    // of that kind that are no longer there.
    std::vector<SeenRadio> seeRadios(const std::vector<std::string>& baseKeys, bool dongles);
    // A radio new to the list; held at once when its probe could not open it.
    void addUSBRadio(const DeviceID& id, Entry entry, bool collision, std::optional<std::int32_t> openError,
                     const char* call);
    void endHold(const DeviceID& id, Entry& entry, const std::string& availableAgain);
    // The radio's own descriptor with the features the registry adds.
    DeviceDescriptor refreshedDescriptor(const Entry& entry, bool collision) const;
    void holdFromProbe(const DeviceID& id, Entry& entry, bool collision, const char* call, std::int32_t rc,
                       std::optional<std::uint32_t> index);
    std::int64_t scheduleReprobe(const DeviceID& id);
    void logProbeFailure(const DeviceDescriptor& descriptor, const char* call, std::int32_t rc, bool first,
                         std::int64_t nextMs);
    // Entries that the gates must not open this pass, under one rule for both kinds.
    bool gateSkips(const DeviceID& id, const Entry& entry, bool probedSuccessfully) const;

    const std::optional<std::string> persistPath_;
    const std::int64_t pollIntervalMs_;
    const bool enumerateHardware_;
    const std::shared_ptr<HackRFLibrary> hackrf_;
    const std::shared_ptr<spdlog::logger> log_;
    std::atomic<double> fileSpeed_{1.0};

    mutable std::mutex mutex_;
    DeviceEventHub hub_;
    std::unordered_map<DeviceID, Entry> entries_;
    std::uint64_t tableGeneration_ = 0;
    // Changes to USB entries only: probes are dropped only when one of these happened during their
    // enumeration, so a flapping remote cannot keep new dongles out.
    std::uint64_t usbGeneration_ = 0;
    DeviceIDMap idMap_;
    std::optional<DeviceIDMapFile> idMapFile_;
    bool started_ = false;
    bool reportedMissingBackends_ = false;
    std::unordered_set<DeviceID> reconnecting_; // remotes with a reconnect attempt under way
    // The attempts' threads, at most one per remote; a finished one is joined when the next starts.
    std::unordered_map<DeviceID, std::jthread> reconnectAttempts_;
    std::int64_t pollTick_ = 0;
    HeldRadioBackoff probeBackoff_;
    // Each driver's last enumeration failure, logged once until an enumeration succeeds again.
    std::optional<std::string> rtlsdrFailure_;
    std::optional<std::string> hackrfFailure_;

    std::mutex passMutex_; // one pass at a time; taken before mutex_, never while holding it
    std::shared_ptr<FifoWorker> worker_;
    JThreadStart threadStart_; // guarded by mutex_
    std::jthread pollTask_;    // guarded by mutex_
};

} // namespace corvane::engine
