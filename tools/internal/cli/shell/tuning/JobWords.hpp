#pragma once

#include "pkg/corvane/base/Context.hpp"

#include <corvane/v1/jobs.pb.h>

#include <chrono>
#include <string>

// How a job is named and told apart: the jobs table, the verbs that start jobs and the MCP tools
// all say it the same way.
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
// A job is running while RUNNING or DEGRADED.
bool jobRunning(const corvane::v1::Job& job);

// The job's 1-based row in the daemon's job list (asked under a 2 s clean-up context), else its id.
std::string jobRowName(const Context& ctx, VerbSession& vs, const corvane::v1::Job& job);

} // namespace corvane::tools::cli
