// record/: record and recordings. It uses shell/ and tools/pkg/.
#pragma once

#include "internal/cli/record/RecordOptions.hpp"
#include "internal/cli/shell/tuning/GainWords.hpp"
#include "pkg/corvane/RecordingReaders.hpp"
#include "pkg/corvane/base/Context.hpp"

#include <corvane/v1/control.pb.h>
#include <corvane/v1/jobs.pb.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace corvane::tools {
class Notifier;
}

namespace corvane::tools::cli {

class VerbSession;

using DeviceList = google::protobuf::RepeatedPtrField<corvane::v1::DeviceDescriptor>;

// Starts the record job, says what it records, and leaves it running or follows it to its end.
MaybeError runRecord(const Context& ctx, VerbSession& vs, const RecordOptions& opts);

// The recording URI: the job's first corv://recordings/ result, else one made from its id.
std::string recordingURI(const corvane::v1::Job& job);

// The speakers' sink id for the recording's channel; "" when nothing plays (a warning says why).
std::string attachRecordAudio(const Context& ctx, VerbSession& vs, Notifier& wake,
                              const corvane::v1::Job& job, const RecordOptions& opts);
// The channel the job records: the one named, else the job's own, polled for 2 s; "" when not found.
std::string recordChannel(const Context& ctx, VerbSession& vs, Notifier& wake, const corvane::v1::Job& job,
                          const RecordOptions& opts);

struct ManifestWait {
    std::optional<RecordingManifest> manifest;
    std::string directory;
    std::optional<corvane::v1::Job> ended; // the job, when it ended before its manifest appeared
};
// The recording's manifest, polled for 2 s; nothing when the time passes or ctx ends first.
ManifestWait awaitManifest(const Context& ctx, VerbSession& vs, Notifier& wake, const std::string& jobID);

// Follows the job by its events and a 2 s poll until it ends, ctx ends or the stream fails; the
// last job seen comes back in every case.
std::pair<corvane::v1::Job, MaybeError> followRecord(const Context& ctx, VerbSession& vs, Notifier& wake,
                                                     const corvane::v1::Job& job);

// The banner and its pieces. The manifest may be absent.
std::string recordBanner(const VerbSession& vs, const RecordingManifest* manifest,
                         const std::string& directory, bool playing, const RecordOptions& opts);
std::string recordWhat(const RecordingManifest* manifest, const RecordOptions& opts);
std::string recordFormat(const RecordingManifest* manifest, const RecordOptions& opts);
std::string recordUntil(const RecordOptions& opts);
// The span in words, or the default's when it is zero: "500 ms", "5 s", "10 min".
std::string recordSpan(std::chrono::nanoseconds d, std::chrono::nanoseconds def);
// "<model>, gain LNA 16 dB"; "" unless the manifest names the model and its gains.
std::string recordRadio(const RecordingManifest& manifest, const GainElements& elements);
// The gain elements of the connected device that made the recording; none when it is not here.
GainElements manifestGainElements(const DeviceList& devices, const RecordingManifest& manifest);

// "Recorded 5 s in 1 part, …" with the first word inked, then the next command to run.
std::string recordClosing(const VerbSession& vs, const corvane::v1::Job& final, const std::string& jobID,
                          bool iq);
// The daemon's refusal to start in words that say what to do.
Error recordFailure(const VerbSession& vs, const Error& err, const RecordOptions& opts);

} // namespace corvane::tools::cli
