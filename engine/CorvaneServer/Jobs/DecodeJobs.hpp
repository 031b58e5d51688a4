#pragma once

#include <memory>
#include <optional>
#include <string>

#include "CorvaneServer/ClientContext.hpp"
#include "CorvaneServer/Decoders/DecodeRunner.hpp"
#include "CorvaneServer/Decoders/DecoderRegistry.hpp"
#include "CorvaneServer/Jobs/JobStore.hpp"
#include "corvane/v1/jobs.pb.h"

namespace corvane::server {

class PluginCredentials;
class RecordSink;
class RecordStore;

// What the decode kind needs beside the job store.
struct DecodeJobSupport {
    std::shared_ptr<const DecoderRegistry> decoders;
    std::shared_ptr<PluginCredentials> credentials; // null: a decoder naming a provider cannot start
    std::shared_ptr<RecordSink> records;            // the record hub; null: records are counted and dropped
    std::shared_ptr<RecordStore> store;             // kept jobs' files; null: a kept job keeps nothing
    DecodeRunner::Clock clock;                      // tests walk the back-off on these
    DecodeRunner::Sleeper sleeper;
    DecodeRunner::ThreadStart startThread; // every thread of a job's decoder; a plain one when empty
};

// The decode kind of the job store: the config checked against the installed decoder's manifest in a
// fixed order (nothing is registered when a check fails), the job registered RUNNING, and on the
// job's thread a channel from the store's allocator and a runner for the plug-in.
decltype(JobKinds::decode) decodeJobKind(DecodeJobSupport support);

corvane::v1::Job startDecodeJob(JobStore& jobs, const DecodeJobSupport& support,
                                const corvane::v1::DecodeConfig& config, const ClientContext& by,
                                const std::optional<JobResumption>& resuming);

// A live job on a segmented audio decoder keeps each transmission it decodes as a clip in a recording
// named after the job, kept or not.
bool writesClips(const corvane::v1::DecodeConfig& config, const corvane::v1::DecoderManifest& manifest);

// A decode runner's report: RUNNING and DEGRADED change state and detail, FAILED ends the job with
// DECODER_FAILED, COMPLETED ends it.
void setDecodeStatus(JobStore& jobs, const engine::JobID& id, corvane::v1::JobState state,
                     const std::string& detail);

} // namespace corvane::server
