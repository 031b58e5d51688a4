#pragma once

#include "internal/cli/shell/App.hpp"
#include "pkg/corvane/base/Context.hpp"

#include <corvane/v1/jobs.pb.h>

#include <chrono>
#include <string>
#include <vector>

namespace corvane::tools::cli {

class VerbSession;

// "decode", "scan", "record", "watch", or "job" for any other config and for none.
std::string jobKind(const corvane::v1::Job& job);
// What the job covers; "" when it names nothing.
std::string jobRange(const corvane::v1::Job& job);
// "running", "completed", "cancelled"...
std::string jobStateWord(const corvane::v1::Job& job);
// "-", "0 s", "59 s", "1 m", "50 h" from the creation time to now.
std::string jobAge(const corvane::v1::Job& job, std::chrono::system_clock::time_point now);

// The jobs table on App.Stdout, fitted to the terminal unless wide, and its --wide hint.
MaybeError printJobTable(const App& app, const std::vector<corvane::v1::Job>& jobs, bool wide,
                         std::chrono::system_clock::time_point now);
MaybeError runJobs(const Context& ctx, App& app, bool wide);
MaybeError runJobsCancel(const Context& ctx, App& app, const std::string& selector);

// The job's 1-based row in the daemon's job list (asked under a 2 s clean-up context), else its id.
std::string jobRowName(const Context& ctx, VerbSession& vs, const corvane::v1::Job& job);

} // namespace corvane::tools::cli
