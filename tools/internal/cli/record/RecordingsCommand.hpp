#pragma once

#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/parser/App.hpp"

#include <corvane/v1/jobs.pb.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::tools::cli {

struct RecordingsOptions {
    std::string kind;    // "", "audio" or "iq"
    uint64_t freqHz = 0; // 0: any
    std::chrono::nanoseconds since{0};
    int64_t limit = 0; // 0 or less: all
};

// Reads --kind, --freq and --since; a refusal is a usage error naming the flag.
MaybeError checkRecordingFlags(const std::string& kind, const std::string& freq, const std::string& since,
                               RecordingsOptions& out);
// The resources the options keep, in the daemon's order: the age first, then the limit.
std::vector<corvane::v1::Resource> keepRecordings(std::vector<corvane::v1::Resource> all,
                                                  const RecordingsOptions& options, int64_t nowNs);
void printRecordingsTable(const App& app, const std::vector<corvane::v1::Resource>& resources);

// show and delete, built beside the list.
CommandPtr newRecordingsShowCommand(App& app);
CommandPtr newRecordingsDeleteCommand(App& app);

} // namespace corvane::tools::cli
