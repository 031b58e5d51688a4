#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "pkg/corvane/base/Context.hpp"

#include <corvane/v1/jobs.pb.h>

#include <chrono>
#include <string>
#include <vector>

namespace corvane::tools::cli {

// The jobs table on App.Stdout, fitted to the terminal unless wide, and its --wide hint.
MaybeError printJobTable(const App& app, const std::vector<corvane::v1::Job>& jobs, bool wide,
                         std::chrono::system_clock::time_point now);
MaybeError runJobs(const Context& ctx, App& app, bool wide);
MaybeError runJobsCancel(const Context& ctx, App& app, const std::string& selector);

} // namespace corvane::tools::cli
