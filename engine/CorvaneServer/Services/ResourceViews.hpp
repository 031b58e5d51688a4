#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "EngineCore/Identifiers.hpp"
#include "corvane/v1/jobs.pb.h"

namespace corvane::server {

// The record store's view of kept decode-job records, as the Resources service reads it. Absent
// until the record store exists: no records.
class RecordsView {
public:
    virtual ~RecordsView() = default;
    // Every records resource, in the store's own order.
    virtual std::vector<corvane::v1::Resource> resources() = 0;
    virtual std::optional<corvane::v1::Resource> resource(std::string_view jobID) = 0;
    // The record file, only when it exists.
    virtual std::optional<std::string> localPath(std::string_view jobID) = 0;
};

// The job store's view of jobs and scans. Absent until the job store exists: no jobs, no scans,
// and no job is live.
class JobsView {
public:
    virtual ~JobsView() = default;
    // Every job in the job store's own order.
    virtual std::vector<corvane::v1::Job> jobs() = 0;
    virtual std::optional<corvane::v1::Scan> scan(const engine::ScanID& id) = 0;
    // Whether the job is RUNNING or DEGRADED.
    virtual bool jobIsLive(std::string_view jobID) = 0;
};

} // namespace corvane::server
