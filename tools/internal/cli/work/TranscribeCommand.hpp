#pragma once

#include "internal/cli/shell/tuning/VerbSession.hpp"
#include "pkg/corvane/RecordingReaders.hpp"

#include <corvane/v1/decode.pb.h>
#include <corvane/v1/jobs.pb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace corvane::tools::cli {

struct TranscribeOptions {
    std::string ref;               // the recording as typed
    std::string decoder = "speech"; // --engine
    std::string model;             // empty: leave the speech model alone
    bool yes = false;
};

// One run: the recording, the decoder chosen for it, and the records already printed.
struct TranscribeRun {
    std::string jobID; // the recording's
    RecordingManifest manifest;
    v1::DecoderManifest decoder;
    // The endpoint stored with the key the decoder will use; empty when it uses none or the key has
    // no endpoint of its own (the decoder's contacts_hosts are then where the audio goes).
    std::string endpoint;
    google::protobuf::RepeatedPtrField<v1::RecordAnchor> anchors;
    std::set<uint64_t> printed;
};

// "corv record 146.52 --gate squelch" for the manifest's frequency.
std::string gatedRecordCommand(const ui::Style& st, const RecordingManifest& manifest);
// The manifest's anchors as the records' wall times read them, in manifest order.
google::protobuf::RepeatedPtrField<v1::RecordAnchor> manifestAnchors(const RecordingManifest& manifest);
// The decoder --engine names in the daemon's list: an exact name first, else the first alias; it must
// take overs, and a model needs one that calls a provider.
Result<v1::DecoderManifest> pickSpeechDecoder(const ui::Style& es, const v1::ListDecodersResponse& list,
                                              const std::string& engine, const std::string& model);
// "<lead> 1 part, 0.3 min of squelch-open audio from 446.1625 MHz nfm, with speech (…)".
std::string transcribeStatement(const std::string& lead, const TranscribeRun& run,
                                std::chrono::nanoseconds open, const std::string& model);
// "1 record" or "N records".
std::string recordCount(size_t n);
// "corv records --protocol <decoder> --job-id <job>".
std::string recordsCommand(const TranscribeRun& run, const std::string& jobID);

struct PreparedTranscribe {
    TranscribeRun run;
    std::chrono::nanoseconds open{0};
};
Result<PreparedTranscribe> prepareTranscribe(const Context& ctx, VerbSession& vs, const TranscribeOptions& o);
// True to go on; a declined question ends with false and nothing sent.
Result<bool> confirmTranscribe(VerbSession& vs, const TranscribeRun& run, std::chrono::nanoseconds open,
                               const TranscribeOptions& o);
// Sets the speech model when one is given; the action returned puts the previous choice back.
Result<std::function<void()>> setSpeechModel(const Context& ctx, VerbSession& vs, const TranscribeRun& run,
                                             const std::string& model);
MaybeError printSpeechRecord(VerbSession& vs, TranscribeRun& run, const v1::DecodeRecord& record);
MaybeError printRemainingSpeech(const Context& ctx, VerbSession& vs, TranscribeRun& run,
                                const std::string& jobID);
// The job's end in words: the summary on success, an ExitError for a cancelled or failed job.
MaybeError transcribeClosing(VerbSession& vs, const TranscribeRun& run, const v1::Job& job);
MaybeError transcribeInterrupted(const Context& ctx, VerbSession& vs, const TranscribeRun& run,
                                 const v1::Job& job);
MaybeError followTranscribe(const Context& ctx, VerbSession& vs, TranscribeRun& run, const v1::Job& job);
MaybeError runTranscribe(const Context& ctx, VerbSession& vs, const TranscribeOptions& o);

} // namespace corvane::tools::cli
