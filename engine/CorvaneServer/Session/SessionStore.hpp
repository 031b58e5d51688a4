#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include <spdlog/logger.h>

#include "CorvaneServer/ClientContext.hpp"
#include "CorvaneServer/Mapping/CaptureMeta.hpp"
#include "CorvaneServer/Recording/PlaybackRange.hpp"
#include "CorvaneServer/Recording/SystemPlaybackSink.hpp"
#include "CorvaneServer/Session/DaemonInfo.hpp"
#include "CorvaneServer/Session/EventQueue.hpp"
#include "CorvaneServer/Session/EventScopeFilter.hpp"
#include "CorvaneServer/Session/SessionEventLog.hpp"
#include "CorvaneServer/Session/TeardownScope.hpp"
#include "CorvaneServer/TimerService.hpp"
#include "EngineCore/AudioSink.hpp"
#include "EngineCore/Capture/DefaultCaptureEngine.hpp"
#include "EngineCore/Channels/ChannelConfig.hpp"
#include "EngineCore/Channels/ChannelEngine.hpp"
#include "EngineCore/DeviceDescriptor.hpp"
#include "EngineCore/Devices/DefaultDeviceRegistry.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Identifiers.hpp"
#include "common/ThreadStart.hpp"
#include "corvane/v1/ai.pb.h"
#include "corvane/v1/control.pb.h"
#include "corvane/v1/jobs.pb.h"

namespace corvane::server {

class PlaybackEngine;    // CorvaneServer/Recording/PlaybackEngine.hpp
class RememberedDevices; // the remembered rtl_tcp endpoints

// The daemon's single source of truth for what is live: devices, captures, channels, sinks,
// playbacks and the presence of each client. Every change becomes a numbered Event (emit).
//
// A serial object: one private mutex (mutex_) over the maps below. Operations run in phases: lock,
// read or change the maps, unlock; call out (an engine, the registry, a hook, a provider); lock again
// and look every entry up afresh, because it may have changed or gone meanwhile. The lock is never
// held while calling another serial object or blocking. Hooks and providers are copied under the lock
// and called after it is released. An operation that must not overlap with another marks itself in
// the state before it unlocks (startingDevices_, the `closing` flags). The event log has its own lock
// and may be called with mutex_ held (never the reverse).
//
// Made with create() (std::make_shared): grace jobs, playback tickers, anchor followers and callbacks
// hold it weakly. The timer service must be stopped before the store is destroyed.
class SessionStore : public std::enable_shared_from_this<SessionStore> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // A live capture.
    struct CaptureEntry {
        std::shared_ptr<engine::DefaultCaptureEngine> engine;
        engine::DeviceID deviceID;
        CaptureMeta meta;
        // Follows the engine's anchor stream and emits each anchor. It must watch its stop token:
        // destroy stops the engine (ending the stream), then joins it without holding mutex_.
        std::jthread anchorTask;
        std::unordered_map<std::string, double> manualGainDB; // gain element → dB set by hand
        bool closing = false; // a destroy is under way: no second destroy, no new channel, sink or stream
    };

    // A live channel.
    struct ChannelEntry {
        std::shared_ptr<engine::ChannelEngine> engine;
        engine::CaptureID captureID;
        ClientContext owner; // reaping matches on owner.id
        bool squelchAuto = false;
        bool closing = false; // a destroy is under way: no second destroy, no new sink or stream
    };

    // An attached sink.
    struct SinkEntry {
        corvane::v1::Sink proto; // as clients see it; snapshots hand it out unchanged
        engine::ChannelID channelID;
        std::shared_ptr<engine::AudioSink> sink;
        bool isSystemAudio = false;
    };

    // A running playback.
    struct PlaybackEntry {
        std::shared_ptr<PlaybackEngine> engine;
        ClientContext owner;                         // reaping matches on owner.id
        std::optional<TimerService::TimerID> ticker; // the 250 ms position ticker
    };

    // A client seen and not yet reaped.
    struct Presence {
        std::int64_t open = 0;                      // open streams, never below 0
        std::optional<TimerService::TimerID> grace; // the armed grace job
    };

    // Hooks and providers. Each may stay unset: the store then behaves as if the hook did nothing and
    // the provider returned nothing.
    using TeardownHook = std::function<void(const TeardownScope&)>;
    using JobsProvider = std::function<std::vector<corvane::v1::Job>()>;
    using AIProvider = std::function<corvane::v1::AIState()>;
    using UsageProvider = std::function<std::vector<corvane::v1::UsageLine>()>;
    using ConversationsProvider = std::function<std::vector<corvane::v1::Conversation>()>;
    using ClientGoneHook = std::function<void(const std::string& clientID)>;
    // The usage ledger's key of a line; the default joins provider, model, feature, scope and day.
    using UsageKey = std::function<std::string(const corvane::v1::UsageLine&)>;

    // presenceGraceNs: how long a client may be absent before it is reaped (the daemon passes 5 s).
    // remembered may be null. timers runs the grace jobs and must outlive every job it runs.
    static std::shared_ptr<SessionStore> create(std::shared_ptr<engine::DefaultDeviceRegistry> registry,
                                                DaemonInfo info, std::uint64_t presenceGraceNs,
                                                std::shared_ptr<RememberedDevices> remembered,
                                                std::shared_ptr<TimerService> timers);
    SessionStore(Passkey, std::shared_ptr<engine::DefaultDeviceRegistry> registry, DaemonInfo info,
                 std::uint64_t presenceGraceNs, std::shared_ptr<RememberedDevices> remembered,
                 std::shared_ptr<TimerService> timers);
    ~SessionStore();
    SessionStore(const SessionStore&) = delete;
    SessionStore& operator=(const SessionStore&) = delete;

    const std::shared_ptr<engine::DefaultDeviceRegistry>& registry() const noexcept { return registry_; }
    const DaemonInfo& info() const noexcept { return info_; }
    std::uint64_t presenceGraceNs() const noexcept { return presenceGraceNs_; }
    const std::shared_ptr<TimerService>& timers() const noexcept { return timers_; }

    // Installed once while the daemon starts, before it serves; safe at any time.
    void setTeardownHook(TeardownHook hook);
    void setJobsProvider(JobsProvider provider);
    void setAIProvider(AIProvider provider);
    void setUsageProvider(UsageProvider provider);
    void setConversationsProvider(ConversationsProvider provider);
    void setClientGoneHook(ClientGoneHook hook);
    void setUsageKey(UsageKey key);
    // How a playback gets its output; the default is systemPlaybackSink() as it stood at create().
    void setPlaybackSink(PlaybackSinkFactory factory);
    // How the store's own threads (playbacks, anchor followers) start; empty starts plain threads.
    void setThreadStart(engine::JThreadStart start);

    // ---- Events ----

    // Numbers, retains and delivers one event; returns its seq. `body` carries the body oneof;
    // captureID is the capture the event concerns (none for device, job, playback, write-rejection,
    // assistant, usage and conversation events). Never waits; may be called with mutex_ held.
    std::uint64_t emit(corvane::v1::Event body, const std::optional<engine::CaptureID>& captureID,
                       const ClientContext& by);
    // Replay of the retained events above sinceSeq that the scope admits (none without sinceSeq), then
    // live events, in one step. The handle ends the stream when destroyed.
    EventSubscription events(const EventScopeFilter& scope, std::optional<std::uint64_t> sinceSeq);
    // The same for a client's watch: CAPTURE_NOT_FOUND (target the capture) when the scope's capture
    // is not in the session, checked in the step that subscribes, so a capture there when checked
    // cannot go without its removal reaching the stream.
    EventSubscription checkedEvents(const EventScopeFilter& scope, std::optional<std::uint64_t> sinceSeq);
    // A live subscriber over the caller's own queue, no replay (the Telemetry service).
    EventSubscription addSubscriber(const EventScopeFilter& scope, std::shared_ptr<EventQueue> queue);
    // Ends every subscriber's stream and forgets them (shutdown).
    void finishSubscribers();
    // The seq of the last event emitted; 0 before the first.
    std::uint64_t seq() const;
    // The retained events (the newest 256), oldest first.
    std::vector<EventPtr> history() const;

    // Each emits only when the version (the conversation's seq) is above the one last published for
    // the same line (conversation, assistant state); 0 never publishes.
    void publishUsage(const corvane::v1::UsageLine& line, std::uint64_t version, const ClientContext& by);
    // The event holds the snapshot itself, not a copy; nothing may change it afterwards.
    void publishConversation(const std::shared_ptr<const corvane::v1::Conversation>& conversation,
                             const ClientContext& by);
    // Drops the seq last published for a deleted conversation, so one of the same id starts afresh.
    void forgetConversation(const std::string& id);
    void publishAI(const corvane::v1::AIState& state, std::uint64_t version, const ClientContext& by);

    // ---- Presence ----

    // A unary call: restarts the client's grace period unless it has open streams. Never waits.
    void touchUnary(const ClientContext& client);
    // A stream was accepted: counts it open and cancels the grace period.
    void streamOpened(const ClientContext& client);
    // A stream ended: when none stays open, arms the grace period. Unknown clients are ignored.
    void streamClosed(const ClientContext& client);
    // The client's presence entry, for tests and diagnostics.
    std::optional<Presence> presence(const std::string& clientID) const;

    // ---- Snapshot and shutdown ----

    // The visible state; event_seq is the seq when the snapshot began. Never fails.
    corvane::v1::GetStateResponse snapshot(const EventScopeFilter& scope);
    // Every known device, sorted by identifier text.
    std::vector<engine::DeviceDescriptor> listDevices() const;
    // The session's part of the orderly stop: the device mirror, every capture, presence, the event
    // streams, then the playbacks (stopped and joined without events). Call once.
    void shutdown();

    // ---- Devices ----

    // Reads the registry's radios into the session (no events), then follows the registry's events on
    // one thread, one at a time, until shutdown. A second call re-reads the list and keeps the follower.
    void startDeviceMirror();
    // One registry event, as the follower applies it: the session's radio list, device events caused
    // by the daemon, and the loss or rebind of the radio's captures. Never throws.
    void applyDeviceEvent(const engine::DeviceEvent& event);
    // An IQ file as a radio; the same path again gives the radio already listed. Registry errors as
    // they come.
    engine::DeviceDescriptor attachFileDevice(const std::string& path, bool loop, const ClientContext& by);
    // An rtl_tcp server as a radio, remembered for the next daemon run. An endpoint listed already is
    // returned without a connection; concurrent attaches of one endpoint share one attempt. The
    // caller has checked that host is not empty and port is not 0.
    engine::DeviceDescriptor attachRemoteDevice(const std::string& host, std::uint16_t port,
                                                const ClientContext& by);
    // Destroys the radio's captures, unlists and closes it, forgets its endpoint. fileOnly refuses
    // anything but an IQ file radio.
    void detachDevice(const engine::DeviceID& id, const ClientContext& by, bool fileOnly);

private:
    // Takes the radio's captures off the air (each that was not detached yet gets a capture event).
    void captureDeviceLost(const engine::DeviceID& id);
    // Puts the radio's detached captures back on it after it arrived again.
    void rebindCaptures(const engine::DeviceID& id);
    // The attach job of attachRemoteDevice: connect, list, publish, remember.
    engine::DeviceDescriptor hostRemoteDevice(const std::string& host, std::uint16_t port,
                                              const ClientContext& by);
    // Remembers the endpoint of a client's radio, unless a detach unlisted the radio meanwhile.
    void rememberWhileListed(const std::string& host, std::uint16_t port, const engine::DeviceID& id);
    // Needs mutex_: the captures on the radio, as (identifier, engine) pairs.
    std::vector<std::pair<engine::CaptureID, std::shared_ptr<engine::DefaultCaptureEngine>>>
    capturesOnDevice(const engine::DeviceID& id) const;
    // Counts off one detach of id the mirror had not seen (under mutex_); false if none was waiting.
    bool seeDetach(const engine::DeviceID& id);

public:
    // ---- Captures ----

    struct CreatedCapture {
        engine::CaptureID id;
        corvane::v1::Capture capture;
    };
    // sampleRate 0: a file radio's first listed rate, else 2,400,000. Throws EngineError; a capture
    // destroyed before its creation finished gives CAPTURE_NOT_FOUND.
    CreatedCapture createCapture(const engine::DeviceID& deviceID, std::uint64_t centerHz,
                                 std::uint64_t sampleRate, const ClientContext& by);
    // Sinks, channels, streams, engine, then the radio; unknown or already closing: returns at once.
    void destroyCapture(const engine::CaptureID& id, const ClientContext& by);
    // CAPTURE_NOT_FOUND, or DEVICE_SWEEPING (target the capture), else destroyCapture.
    void destroyCaptureChecked(const engine::CaptureID& id, const ClientContext& by);
    std::optional<corvane::v1::Capture> captureProto(const engine::CaptureID& id);
    // Emit the capture's current message, caused by the daemon or by `by`; nothing when it is gone.
    void publishCapture(const engine::CaptureID& id);
    void emitCapture(const engine::CaptureID& id, const ClientContext& by);
    // Stamps the real time as the capture's last interactive write, unless `by` is a job. No event.
    void touchActivity(const engine::CaptureID& id, const ClientContext& by);
    // The engine, closing captures included: a destroy's own steps and the jobs still need it.
    std::shared_ptr<engine::DefaultCaptureEngine> captureEngine(const engine::CaptureID& id) const;
    // Null for a capture a destroy is under way on, as for one that is gone: what is attached after the
    // destroy has torn down the capture's streams would never be torn down.
    std::shared_ptr<engine::DefaultCaptureEngine> liveCaptureEngine(const engine::CaptureID& id) const;
    std::optional<engine::DeviceDescriptor> deviceDescriptor(const engine::CaptureID& id) const;
    // A job's sweep holds the capture whole: client changes to it are refused with DEVICE_SWEEPING
    // until clearSwept. False for a missing or closing capture, which is then not marked.
    bool markSwept(const engine::CaptureID& id);
    void clearSwept(const engine::CaptureID& id);
    bool isSwept(const engine::CaptureID& id) const;

    // ---- Channels ----

    std::shared_ptr<engine::ChannelEngine> channelEngine(const engine::ChannelID& id) const;
    // Null for a closing channel, as liveCaptureEngine for a closing capture.
    std::shared_ptr<engine::ChannelEngine> liveChannelEngine(const engine::ChannelID& id) const;
    std::optional<engine::CaptureID> channelCapture(const engine::ChannelID& id) const;
    std::optional<corvane::v1::Channel> channelProto(const engine::ChannelID& id);
    // The channels the store holds on the capture, closing ones included.
    std::size_t channelCount(const engine::CaptureID& captureID) const;
    // Stores squelchAuto when given, then emits the channel caused by its owner.
    void publishChannel(const engine::ChannelID& id, std::optional<bool> squelchAuto = std::nullopt);
    // Sinks, streams, engine (unless the capture's stop closes it), then the removal event; unknown or
    // already closing: returns at once.
    void destroyChannel(const engine::ChannelID& id, const ClientContext& by, bool engineAlreadyClosed);
    // Adds a channel to the capture's engine and stores its entry (owner `by`, squelchAuto false);
    // CAPTURE_NOT_FOUND for a missing or closing capture, also when it went during the add;
    // DEVICE_SWEEPING for a swept one. Touches the capture, then emits the capture and the channel.
    corvane::v1::Channel createChannel(const engine::CaptureID& captureID,
                                       const engine::ChannelConfig& config, const ClientContext& by);

    // ---- Sinks and audio rates ----

    // System audio only; CHANNEL_NOT_FOUND also for a closing channel or one that went during the
    // attach. Emits the capture (one more live sink), then the sink.
    corvane::v1::Sink attachSink(const engine::ChannelID& channelID, const corvane::v1::Sink& request,
                                 const ClientContext& by);
    // Emits the capture (one fewer live sink) and the sink with state 0; unknown: nothing.
    void detachSink(const engine::SinkID& id, const ClientContext& by);
    // Whether the sink is attached; asks no engine and no provider.
    bool hasSink(const engine::SinkID& id) const;
    std::unordered_map<engine::ChannelID, std::uint32_t> audioRates(const engine::CaptureID& captureID) const;
    // Rebuilds the channel's system-audio sinks at its current rate under their identifiers (no event),
    // then tells the teardown hook.
    void audioRateChanged(const engine::ChannelID& id, const ClientContext& by);
    // Rebuilds the channels whose rate differs from `before`, then emits every channel once.
    void reconcileAudioRates(const engine::CaptureID& captureID,
                             const std::unordered_map<engine::ChannelID, std::uint32_t>& before,
                             const ClientContext& by);

    // ---- Playbacks ----

    // Plays one WAV part through the playback sink factory and ticks its position every 250 ms.
    // volume: 0…1, already checked by the caller. Fails with the reader's INVALID_ARGUMENT or the
    // factory's error; nothing is registered then. A playback that ended before it could be described
    // (or a start after shutdown) answers its description with state PLAYBACK_STATE_UNSPECIFIED.
    corvane::v1::Playback startPlayback(const std::string& path, const std::string& resourceURI,
                                        double volume, const std::optional<std::string>& deviceUID,
                                        const std::optional<PlaybackRange>& range, const ClientContext& by);
    // SINK_NOT_FOUND "no such playback" (target the id) when it does not exist.
    void stopPlaybackChecked(const engine::PlaybackID& id, const ClientContext& by);
    // Emits only when the flag changes; SINK_NOT_FOUND "no such playback" when it does not exist.
    corvane::v1::Playback setPlaybackPaused(const engine::PlaybackID& id, bool paused,
                                            const ClientContext& by);
    // Ends every playback of "corv://recordings/<job id>" and of its parts; never fails.
    void stopPlaybacks(const std::string& resourceURI, const ClientContext& by);
    // Ends every playback the client owns, caused by the daemon; never fails.
    void reapPlaybacks(const std::string& clientID);
    // Every current playback, oldest first.
    std::vector<corvane::v1::Playback> playbackProtos();

    // ---- Parameter writes ----

    // Carries out one write of `by` on the capture, channel or system-audio sink that its target_id
    // names, and publishes what changed. Waits as long as the change takes and never throws: none when
    // the write was applied, else its refusal (a foreign error as INTERNAL, target the target_id).
    std::optional<engine::EngineError> applyWrite(const corvane::v1::ParamWrite& write,
                                                  const ClientContext& by);

private:
    // ---- Shared helpers (any section) ----

    struct Hooks {
        TeardownHook teardown;
        JobsProvider jobs;
        AIProvider ai;
        UsageProvider usage;
        ConversationsProvider conversations;
        ClientGoneHook clientGone;
        UsageKey usageKey;
        PlaybackSinkFactory playbackSink;
        engine::JThreadStart threadStart;
    };
    // A copy of the hooks, taken under mutex_, to call after it is released.
    Hooks hooks() const;
    // Calls the teardown hook if one is set; takes mutex_ briefly, so call it without the lock.
    void tearDown(const TeardownScope& scope);

    // Lookups; need mutex_. Null when absent.
    CaptureEntry* findCapture(const engine::CaptureID& id);
    ChannelEntry* findChannel(const engine::ChannelID& id);
    SinkEntry* findSink(const engine::SinkID& id);
    PlaybackEntry* findPlayback(const engine::PlaybackID& id);

    // ---- Presence (private) ----

    // Needs mutex_: schedules the reap of clientID presenceGraceNs from now.
    TimerService::TimerID armGrace(const std::string& clientID);
    // The grace job's work: `grace` is the timer that runs it, so a touch or a new stream (which
    // replace or clear the entry's grace) counts as a cancellation.
    void reap(const std::string& clientID, TimerService::TimerID grace);
    bool stillAbsent(const std::string& clientID, TimerService::TimerID grace) const;

    // ---- Captures (private) ----

    // Needs mutex_: the capture running on the radio, or null.
    CaptureEntry* captureOnDevice(const engine::DeviceID& deviceID);
    // The capture's anchor follower, on its own thread started through `start`.
    std::jthread anchorFollower(const engine::CaptureID& id,
                                std::shared_ptr<engine::CaptureAnchorStream> stream,
                                const engine::JThreadStart& start);
    // The anchor follower's step: emits the anchor unless the capture is gone or closing.
    void anchorArrived(const engine::CaptureID& id, const engine::CaptureAnchor& anchor);
    // captureProto's work; with emitBy, the message is also emitted in the phase that builds it.
    std::optional<corvane::v1::Capture> captureMessage(const engine::CaptureID& id,
                                                       const ClientContext* emitBy);
    // Destroy's last steps: the registry and the session's descriptor of the radio let go.
    void releaseDevice(const engine::DeviceID& deviceID, const ClientContext& by);

    // ---- Channels (private) ----

    // channelProto's work; with emitBy, the message is also emitted in the phase that builds it.
    std::optional<corvane::v1::Channel> channelMessage(const engine::ChannelID& id,
                                                       const ClientContext* emitBy);
    // Notified whenever a channel entry goes: a capture destroy waits on it for the channels another
    // caller is destroying, so its own removal is announced after theirs.
    std::condition_variable channelRemoved_;

    // ---- Sinks and audio rates (private) ----

    // One system-audio sink rebuilt at `rate` under its own identifier; detached when that fails.
    void rebuildSink(const engine::SinkID& id, const corvane::v1::SystemAudioSink& audio,
                     const std::shared_ptr<engine::ChannelEngine>& channel, std::uint32_t rate,
                     const ClientContext& by);
    // Serialises audio-rate rebuilds, which call engines one sink at a time: two at once could leave
    // two sinks under one identifier in a channel. Taken before mutex_, never while holding it.
    std::mutex audioRateMutex_;

    // ---- Playbacks (private) ----

    // The one end routine: takes the entry out (a second end is silent), stops the engine with mutex_
    // released, then emits the final description. Safe on the engine's own thread (from its onEnd).
    void endPlayback(const engine::PlaybackID& id, const ClientContext& cause);
    // One ticker step; false ends the ticker.
    bool publishPlayback(const engine::PlaybackID& id);
    // From `entry` when given, else from playbacks_; none when the playback does not exist.
    std::optional<corvane::v1::Playback> playbackProto(const engine::PlaybackID& id,
                                                       const PlaybackEntry* entry = nullptr);

    // ---- Fields ----

    const std::shared_ptr<engine::DefaultDeviceRegistry> registry_;
    const DaemonInfo info_;
    const std::uint64_t presenceGraceNs_;
    const std::shared_ptr<RememberedDevices> remembered_;
    const std::shared_ptr<TimerService> timers_;
    const std::shared_ptr<spdlog::logger> log_; // "corvane.store"
    const std::shared_ptr<SessionEventLog> eventLog_;

    mutable std::mutex mutex_; // guards everything below
    std::unordered_map<engine::DeviceID, engine::DeviceDescriptor> devices_;
    std::unordered_map<engine::CaptureID, CaptureEntry> captures_;
    std::unordered_set<engine::DeviceID> startingDevices_;
    // Detaches the session made whose removal the mirror has not seen yet. The registry reports in
    // order, so until then its reports about the radio are from before the detach: an arrival must
    // not list it again, and the removal, already applied, must not unlist a radio attached anew.
    std::unordered_map<engine::DeviceID, int> detachesUnseen_;
    // rtl_tcp attaches in progress, one per endpoint text, shared by concurrent requests. A failure is
    // kept as a value, so each waiter throws its own copy rather than share one exception object.
    using RemoteAttachOutcome =
        std::variant<engine::DeviceDescriptor, engine::EngineError, std::exception_ptr>;
    std::unordered_map<std::string, std::shared_future<RemoteAttachOutcome>> attachingRemotes_;
    std::unordered_map<engine::ChannelID, ChannelEntry> channels_;
    std::unordered_map<engine::SinkID, SinkEntry> sinks_;
    std::unordered_map<engine::PlaybackID, PlaybackEntry> playbacks_;
    std::unordered_map<std::string, Presence> presence_;
    std::jthread deviceTask_; // the device mirror's event follower
    Hooks hooks_;
    std::uint64_t aiPublishedVersion_ = 0;
    std::unordered_map<std::string, std::uint64_t> usagePublishedVersions_;
    std::unordered_map<std::string, std::uint64_t> conversationPublishedSeqs_;
    std::unordered_set<engine::CaptureID> swept_; // captures a job's sweep holds whole
    bool shutDown_ = false;                       // after shutdown(): no grace job is armed, no reap runs

    // ---- Parameter writes (private) ----

    // A capture a write may change, as it stood when looked up.
    struct WriteCapture {
        engine::CaptureID id;
        std::shared_ptr<engine::DefaultCaptureEngine> engine;
        std::optional<engine::DeviceDescriptor> device; // none when the radio is not in devices_
    };
    // The capture `target` names: CAPTURE_NOT_FOUND when there is none or it is closing, then
    // DEVICE_SWEEPING while a scan holds it.
    WriteCapture captureTarget(const std::string& target);
    // applyWrite's dispatch; refusals are thrown.
    void applyWriteOrThrow(const corvane::v1::ParamWrite& write, const ClientContext& by);
    void writeCenter(const corvane::v1::ParamWrite& write, const ClientContext& by);
    void writeSampleRate(const corvane::v1::ParamWrite& write, const ClientContext& by);
    void writeGain(const corvane::v1::ParamWrite& write, const ClientContext& by);
    void writeSinkVolume(const corvane::v1::ParamWrite& write, const ClientContext& by);
    void writeChannel(const corvane::v1::ParamWrite& write, const ClientContext& by);
};

} // namespace corvane::server
