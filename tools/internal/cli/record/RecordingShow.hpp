#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/tuning/GainWords.hpp"
#include "pkg/corvane/RecordingReaders.hpp"

#include <corvane/v1/jobs.pb.h>

#include <string>

namespace corvane::tools::cli {

// "ended by quiet" and its ink; "restart" reads "ended by a daemon restart".
std::string endedByPhrase(const ui::Style& style, const std::string& endedBy);
// The report of a manifest on standard output and the "Listen:" hint on standard error.
void printRecordingManifest(const App& app, const RecordingManifest& manifest, const std::string& directory,
                            const GainElements& elements);
// "446.1625 MHz nfm, 20 s in 1 part, 1.2 MB": what the delete question names.
std::string deleteSummary(const corvane::v1::Resource& resource);
// FAILED_PRECONDITION (the job still runs) says how to stop it; the rest as recordingNotFound.
Error recordingDeleteFailure(const App& app, const std::string& reference, const std::string& jobID,
                             const Error& err);

} // namespace corvane::tools::cli
