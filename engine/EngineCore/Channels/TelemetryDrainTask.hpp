#pragma once

#include <memory>
#include <string>
#include <thread>

#include "EngineCore/Channels/ChannelTelemetry.hpp"
#include "EngineCore/Channels/ChannelTelemetryQueue.hpp"
#include "EngineCore/Channels/ChannelTelemetryRecord.hpp"
#include "EngineCore/Channels/TelemetryHub.hpp"
#include "EngineCore/Identifiers.hpp"
#include "common/ThreadStart.hpp"

namespace corvane::engine {

// A channel's drain task: moves the records of the channel's telemetry queue into its hub as
// ChannelTelemetry items, one pass per poke. It ends when the queue's finish() is called: it
// drains the queue a last time, finishes every subscription, and returns. Runs on its own thread
// "tlm.<channel ULID tail>" at nice +5. The channel engine starts it when it is built.
class TelemetryDrainTask {
public:
    // Starts the thread (through start; a plain std::jthread when empty), or throws EngineError
    // INTERNAL when none can start.
    TelemetryDrainTask(const ChannelID& channelID, std::shared_ptr<ChannelTelemetryQueue> queue,
                       std::shared_ptr<TelemetryHub> hub, const JThreadStart& start = {});
    // Finishes the queue if nobody did, then waits for the end.
    ~TelemetryDrainTask();
    TelemetryDrainTask(const TelemetryDrainTask&) = delete;
    TelemetryDrainTask& operator=(const TelemetryDrainTask&) = delete;

    // Waits until the task has ended (after the queue's finish()); at once if it already has.
    void join();

    // "tlm." and the last 11 characters of the channel's ULID (15 bytes in all).
    static std::string threadName(const ChannelID& channelID);
    // The hub item for a record; fields its kind does not carry are ignored.
    static ChannelTelemetry convert(const ChannelTelemetryRecord& record);

private:
    void run(std::stop_token stop);
    void drain();

    std::shared_ptr<ChannelTelemetryQueue> queue_;
    std::shared_ptr<TelemetryHub> hub_;
    std::string name_;
    std::jthread thread_;
};

} // namespace corvane::engine
