#pragma once

#include <memory>
#include <optional>
#include <stop_token>

#include "EngineCore/Identifiers.hpp"
#include "common/ThreadStart.hpp"
#include "corvane/v1/jobs.pb.h"

namespace corvane::engine {
class ChannelEngine;
}

namespace corvane::server {

class JobStore;

// A client's channel named by a record job, as it was found at the start.
struct BorrowedChannel {
    engine::ChannelID channelID;
    std::shared_ptr<engine::ChannelEngine> engine;
    engine::CaptureID captureID;
};

// The record job's thread: obtain the signal, set gains and squelch, write the first manifest, and
// hand over to a started record runner; every failure on the way ends the job FAILED. Once `stop` is
// asked, what was taken goes back and the job ends CANCELLED without a runner. `startThread` starts
// the runner's thread (a plain one when empty); when none can start, the runner is torn down here.
void runAudioRecord(JobStore& jobs, const engine::JobID& id, const corvane::v1::RecordConfig& config,
                    const std::optional<BorrowedChannel>& borrowed, const std::stop_token& stop,
                    const engine::JThreadStart& startThread = {});
void runIQRecord(JobStore& jobs, const engine::JobID& id, const corvane::v1::RecordConfig& config,
                 const std::optional<BorrowedChannel>& borrowed, const std::stop_token& stop,
                 const engine::JThreadStart& startThread = {});

} // namespace corvane::server
