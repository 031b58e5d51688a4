/*
 * Carries telemetry records from the queue to the hub on a separate thread, so that conversion and
 * fan-out cost the producer nothing. Each poke empties the queue, and finishing the queue is the
 * one way out of the loop, whether it comes from the owner, the destructor or a stop request. The
 * end has a fixed order: last records first, then the subscriptions.
 */
#include "EngineCore/Channels/TelemetryDrainTask.hpp"

#include "EngineCore/EngineError.hpp"
#include "EngineCore/ThreadName.hpp"

#include <stop_token>
#include <sys/resource.h>
#include <unistd.h>

namespace corvane::engine {

namespace {
// Waits are bounded so that a lost wake-up could cost at most this long.
constexpr std::int64_t pokeWaitMs = 250;
} // namespace

TelemetryDrainTask::TelemetryDrainTask(const ChannelID& channelID,
                                       std::shared_ptr<ChannelTelemetryQueue> queue,
                                       std::shared_ptr<TelemetryHub> hub, const JThreadStart& start)
    : queue_(std::move(queue)), hub_(std::move(hub)), name_(threadName(channelID)) {
    if (const auto noThread = threadStartFailure(
            [&] { thread_ = startJThread(start, [this](std::stop_token stop) { run(stop); }); }))
        throw EngineError::internalError(name_ + " thread could not start: " + *noThread, channelID.string());
}

TelemetryDrainTask::~TelemetryDrainTask() {
    // run() loops until the queue is finished, so joining first would never return.
    queue_->finish();
    join();
}

void TelemetryDrainTask::join() {
    // A thread already joined is no longer joinable, so the destructor can follow an earlier
    // join().
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::string TelemetryDrainTask::threadName(const ChannelID& channelID) {
    const std::string ulid = channelID.ulid().string();
    return "tlm." + ulid.substr(ulid.size() - 11);
}

ChannelTelemetry TelemetryDrainTask::convert(const ChannelTelemetryRecord& record) {
    // Every kind other than squelch becomes a meter item. The values are passed by position, so
    // their order must match the target type's.
    if (record.kind == ChannelTelemetryRecord::Kind::squelch) {
        return ChannelSquelchTelemetry{record.time, record.squelchOpen, record.openSamples, record.peakSNRDB,
                                       record.peakPowerDBFS};
    }
    return ChannelMeterTelemetry{record.time,        record.powerDBFS,  record.snrDB,
                                 record.squelchOpen, record.audioDBFS,  record.audioPeakDBFS,
                                 record.deviationHz, record.freqErrorHz};
}

void TelemetryDrainTask::run(std::stop_token stop) {
    setCurrentThreadName(name_);
    // Below the sample path and the RPC threads; a refusal leaves the default priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5);
    // Turns a stop request into the queue's finish(), since the loop never looks at the token
    // itself. If the stop came before this line, the callback runs right here.
    std::stop_callback onStop(stop, [this] { queue_->finish(); });
    for (;;) {
        // The finished state is checked only when no poke came; a plain timeout just waits again.
        if (queue_->waitForPoke(pokeWaitMs)) {
            drain();
        } else if (queue_->finished()) {
            break;
        }
    }
    // Picks up records queued after the last pass. It must precede finishAll(), after which
    // published items reach no subscription.
    drain();
    hub_->finishAll();
}

void TelemetryDrainTask::drain() {
    while (const std::optional<ChannelTelemetryRecord> record = queue_->pop()) {
        hub_->publish(convert(*record));
    }
}

} // namespace corvane::engine
