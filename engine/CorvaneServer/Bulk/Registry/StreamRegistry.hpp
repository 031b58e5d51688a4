#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <spdlog/logger.h>

#include "CorvaneServer/Bulk/Registry/BulkEngineLookup.hpp"
#include "CorvaneServer/Bulk/Registry/BulkSubscription.hpp"
#include "CorvaneServer/Session/TeardownScope.hpp"
#include "CorvaneServer/TimerService.hpp"
#include "EngineCore/Identifiers.hpp"
#include "corvane/v1/bulk.pb.h"

namespace corvane::server {

// Every bulk stream of the daemon: set up by subscribe, read by at most one Bulk.Stream call at a
// time, closed by unsubscribe, by its unread reaper, by a teardown of its capture or channel, or by
// closeAll. A serial object: one mutex over the maps, never held while an engine, the lookup or the
// timer service is called. `pending` and `abandoned` let a teardown reach a stream whose subscribe is
// still talking to the engines.
//
// Made with create(): the teardown hook and the reapers hold it weakly.
class StreamRegistry : public std::enable_shared_from_this<StreamRegistry> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    static constexpr std::chrono::seconds defaultReapAfter{10};

    // Sends one frame; false once the call is broken.
    using Write = std::function<bool(const corvane::v1::Frame&)>;
    // Asked whenever the pump wakes or times out: true ends the reader as if cancelled.
    using Cancelled = std::function<bool()>;

    enum class RunEnd : std::uint8_t {
        closed,      // the stream was closed: every held frame was written
        cancelled,   // the reader was cancelled; the stream stays
        writeFailed, // a write failed; that frame is lost and the stream stays
    };

    // Logs to "corvane.bulk". timers runs the unread reapers and must be stopped before the registry goes.
    // reapAfter: how long a stream may stay unread (10 s in the daemon; tests shorten it).
    static std::shared_ptr<StreamRegistry> create(std::unique_ptr<BulkEngineLookup> engines,
                                                  std::shared_ptr<TimerService> timers,
                                                  std::chrono::milliseconds reapAfter = defaultReapAfter);
    StreamRegistry(Passkey, std::unique_ptr<BulkEngineLookup> engines, std::shared_ptr<TimerService> timers,
                   std::chrono::milliseconds reapAfter);
    StreamRegistry(const StreamRegistry&) = delete;
    StreamRegistry& operator=(const StreamRegistry&) = delete;

    // Hangs the registry's teardown on the lookup's hook, holding the registry weakly. Once.
    void install();

    // Sets a stream up and registers it, armed with its reaper; throws EngineError.
    corvane::v1::StreamDescriptor subscribe(const corvane::v1::SubscribeRequest& request);
    // The stream for its one reader: STREAM_NOT_FOUND, or FAILED_PRECONDITION while another reads.
    std::shared_ptr<BulkSubscription> beginReading(const engine::StreamID& id);
    // The reader left: the stream is unread again from now, and reaped unless read within reapAfter.
    void endReading(const engine::StreamID& id);
    // Wakes the stream's pump so that it looks at its call again at once (a reader taking over waits
    // for a cancelled one to leave); nothing for an unknown stream.
    void wakeReader(const engine::StreamID& id);
    // Closes the stream, detaching its producer; STREAM_NOT_FOUND when it is not held.
    void unsubscribe(const engine::StreamID& id);
    // Closes what the scope ends and returns when they are closed.
    void teardown(const TeardownScope& scope);
    // Closes every registered stream, detaching each; those still being set up are left alone.
    void closeAll();

    // The pump of one reader: writes every frame of the subscription's source until the stream is
    // closed (after the held frames), the reader is cancelled or a write fails.
    static RunEnd run(BulkSubscription& subscription, const Write& write, const Cancelled& cancelled = {});

    // Registered streams; for tests and diagnostics.
    std::vector<engine::StreamID> streams() const;

private:
    struct Registered {
        std::shared_ptr<BulkSubscription> subscription;
        std::uint64_t leaves = 0; // times a reader left; a reaper armed before the last leave does nothing
    };
    struct Pending {
        std::optional<engine::CaptureID> captureID;
        std::optional<engine::ChannelID> channelID;
    };
    class PendingEntry;

    // Enters a set-up stream in subs and arms its reaper; closes it and fails when its capture or
    // channel went while it was set up.
    void registerStream(const std::shared_ptr<BulkSubscription>& subscription, bool channelSource);
    void armReaper(const engine::StreamID& id, std::uint64_t leaves);
    void reapIfUnread(const engine::StreamID& id, std::uint64_t leaves);
    // Detaching: take the producer off its engine. Either way the stream is marked closed, a channel
    // sink closed and the wake-up stream finished, so the pump drains and ends.
    static void close(BulkSubscription& subscription, bool detach);
    // A teardown's close: nothing detached, except the tap of an IQ stream subscribed through a channel
    // that goes (the capture would otherwise keep copying every block into a ring nobody reads).
    static void closeTornDown(BulkSubscription& subscription, bool channelGoes);

    const std::unique_ptr<BulkEngineLookup> engines_;
    const std::shared_ptr<TimerService> timers_;
    const std::shared_ptr<spdlog::logger> log_;
    const std::chrono::milliseconds reapAfter_;

    mutable std::mutex mutex_;
    std::unordered_map<engine::StreamID, Registered> subs_;
    std::unordered_map<engine::StreamID, Pending> pending_;
    std::unordered_set<engine::StreamID> abandoned_;
};

} // namespace corvane::server
