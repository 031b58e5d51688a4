#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "pkg/corvane/WallTime.hpp"

#include <corvane/v1/decode.pb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane::tools::cli {

// The records command's flags, checked.
struct RecordsOptions {
    std::string protocol, jobID, deviceID, kind;
    std::chrono::nanoseconds since{0}; // 0: no limit
    std::optional<corvane::v1::Position> near;
    double radiusM = 0;
    bool inEffect = false;
    uint32_t limit = 0; // 0: the daemon's default
};

// Reads --since, --near and --radius into the options; a refusal is a usage error naming the flag.
MaybeError checkRecordFlags(const std::string& since, const std::string& near, const std::string& radius,
                            RecordsOptions& out);
// The query for the options at this wall time.
corvane::v1::RecordQuery recordQuery(const RecordsOptions& options, WallTime now);
MaybeError runRecords(const Context& ctx, App& app, const RecordsOptions& options);

} // namespace corvane::tools::cli
