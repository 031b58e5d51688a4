#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CorvaneServer/ClientContext.hpp"
#include "CorvaneServer/Recording/RecordingManifest.hpp"
#include "EngineCore/Capture/CaptureSnapshot.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Identifiers.hpp"
#include "common/ThreadStart.hpp"
#include "corvane/v1/jobs.pb.h"

namespace corvane::engine {
class ChannelLease;
}

namespace corvane::server {

class JobStore;
class SessionStore;

// The record kind of the job store: checks the config, registers the job RUNNING with its recording's
// URI, and leaves the rest to the job's thread, which obtains the signal, writes the first manifest
// and hands over to a record runner, whose thread `startThread` starts (a plain one when empty).
// Throws EngineError for a config it refuses.
corvane::v1::Job startRecordJob(JobStore& jobs, const corvane::v1::RecordConfig& config,
                                const ClientContext& by, const engine::JThreadStart& startThread);

// The record kind for the job store's kinds, its recorders' threads started by `startThread`.
std::function<corvane::v1::Job(JobStore&, const corvane::v1::RecordConfig&, const ClientContext&)>
recordJobKind(engine::JThreadStart startThread = {});

// The squelch a gated recording without a level gets: the upper median of the noise floors (power
// minus SNR) of the channel's meter readings, or of their powers without any SNR, plus 10 dB,
// rounded; none when nothing was measured within `window`.
std::optional<double> autoSquelch(engine::ChannelLease& lease,
                                  std::chrono::milliseconds window = std::chrono::milliseconds(600));

// Applies the config's gain writes (gains, else gain) to the capture and publishes it; the first
// failure stops the writes and is answered.
std::optional<engine::EngineError> applyGain(SessionStore& session, const corvane::v1::RecordConfig& config,
                                             const engine::CaptureID& captureID);

// The manifest's gains: every fixed gain of the snapshot, in its order.
std::vector<RecordingGain> gainInfo(const engine::CaptureSnapshot& snapshot);

// The recordings live jobs are still writing: record jobs and decode jobs (their clips).
std::set<std::string> recordingsBeingWritten(JobStore& jobs);

} // namespace corvane::server
