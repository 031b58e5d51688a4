#pragma once

#include "internal/cli/shell/tuning/VerbSession.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/WallTime.hpp"

#include <corvane/v1/control.pb.h>
#include <corvane/v1/decode.pb.h>
#include <corvane/v1/jobs.pb.h>

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::tools::cli {

struct DecodeOptions {
    std::string decoder;
    uint64_t freqHz = 0; // 0: the recipe's first frequency
    std::string device;
    std::string deviceID;
    bool takeOver = false;
    bool keep = false;
    int64_t count = 0; // 0: no limit
};

// A frequency-less decoder (speech) without --freq is a usage error; an unreadable list lets the daemon
// decide.
MaybeError requireFrequency(const Context& ctx, VerbSession& vs, const std::string& decoder, uint64_t hz);
// Completion of a decoder name as the first and only argument.
CompleteFunc completeDecoderArgument(App& app);
// A refused decoder start in words: a busy radio gets busyAdvice (inked commands and all), a failed
// plug-in the log hint, an unknown decoder the list to look in; any other error unchanged.
Error decoderStartFailure(const ui::Style& errStyle, const std::string& decoder, const Error& err,
                          const std::string& busyAdvice);
// A StartJob refusal in words: busy radio, failed plug-in, unknown decoder; the rest unchanged.
Error decodeFailure(const VerbSession& vs, const std::string& decoder, const Error& err);
// The job's channel: the one the job owns, else the newest job channel. Its capture becomes the
// session's, which dates the records.
std::optional<v1::Channel> decodeChannel(const Context& ctx, VerbSession& vs, const std::string& jobID);
uint64_t decodeFrequency(const v1::Job& job, const std::optional<v1::Channel>& channel);
// "corv://recordings/<job>" when the job records its overs, else "".
std::string clipsURI(const v1::Job& job);
// A wall time as a local 24-hour clock with seconds.
std::string clockOf(WallTime t);
// The record's wall time by the session's capture anchor, else now, as a local clock.
std::string recordClock(const VerbSession& vs, const v1::DecodeRecord& record);
// One line per record (NDJSON with --json).
MaybeError printRecord(const VerbSession& vs, const v1::DecodeRecord& record);
// "decoding aprs on 445.9375 MHz, chan_… on cap_…. Ctrl-C stops".
std::string decodeBanner(const VerbSession& vs, const v1::Job& job, const std::optional<v1::Channel>& channel,
                         bool keep);
// Leaves the job with --job, else cancels it; only hints on failure.
void decodeStopped(const Context& ctx, VerbSession& vs, const v1::Job& job, bool keep);

// The job's records from its first.
Result<RecordStream> subscribeJob(const Context& ctx, VerbSession& vs, const std::string& jobID);
// A decode job that ended FAILED in words: its detail and code as a StartJob refusal would read.
Error decodeJobFailure(const VerbSession& vs, const v1::Job& job);
// printRecord of each record until count (0: no limit), the stream's end, the job's end or the
// context's end; a stream error while not interrupted, or the job's failure, is returned. The job
// is left as last seen.
MaybeError printRecords(const Context& ctx, VerbSession& vs, ServerStream<v1::DecodeRecord>& stream,
                        v1::Job& job, int64_t count);

MaybeError runDecode(const Context& ctx, VerbSession& vs, DecodeOptions options);

} // namespace corvane::tools::cli
