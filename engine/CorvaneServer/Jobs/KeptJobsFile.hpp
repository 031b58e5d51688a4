#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::server {

// One kept decode job as kept-jobs.json lists it. `config` is the job's DecodeConfig as proto3 JSON
// text; it is parsed only when the job is resumed, so one bad config drops one job.
struct KeptJob {
    struct KeptClient {
        std::string clientID;
        std::string kind;
        std::string label;
        friend bool operator==(const KeptClient&, const KeptClient&) = default;
    };
    std::string jobID;
    std::int64_t createdAtNs = 0;
    std::string config;
    KeptClient createdBy;
    friend bool operator==(const KeptJob&, const KeptJob&) = default;
};

// Why kept-jobs.json was refused; what() is the reason alone.
class KeptJobsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* keptJobsFileName = "kept-jobs.json";

// {"jobs": [...]}, indented, keys sorted, ending in a newline.
std::string encodeKeptJobs(const std::vector<KeptJob>& jobs);

// The "jobs" array in file order. Every listed key is required with its JSON type; other members are
// ignored. Throws KeptJobsError naming the first fault.
std::vector<KeptJob> decodeKeptJobs(std::string_view text);

} // namespace corvane::server
