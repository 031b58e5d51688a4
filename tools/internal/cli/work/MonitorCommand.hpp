#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"
#include "internal/cli/work/MonitorCarriers.hpp"

#include <corvane/v1/jobs.pb.h>

#include <string>
#include <vector>

namespace corvane::tools::cli {

// A failed monitor job in words, with the way out its code suggests.
std::string monitorFailure(const v1::Job& job, const ui::Style& style, const std::vector<std::string>& parts);
// The log table on standard output and the tallies on standard error.
void printMonitorReport(const App& app, const MonitorOptions& o, const MonitorLog& log, double watchedS);
// One carrier a line; nothing when none is kept.
MaybeError printMonitorJSON(const App& app, const MonitorOptions& o, const MonitorLog& log, double watchedS);

MaybeError runMonitor(const Context& ctx, VerbSession& vs, const MonitorOptions& o);

} // namespace corvane::tools::cli
