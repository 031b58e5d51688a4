// inspect/: what the daemon holds, read back: state, devices, devices-seen, label, jobs, decoders and
// the bare-corv orientation. It uses shell/ and tools/pkg/.
#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "internal/ui/Style.hpp"
#include "pkg/corvane/base/Context.hpp"

#include <corvane/v1/control.pb.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace corvane::tools::cli {

// One GetState of the whole daemon on a connection of its own; failures through notRunning.
Result<corvane::v1::GetStateResponse> stateSnapshot(const Context& ctx, const App& app);
// The bytes the recordings store holds, -1 when the daemon has no cap or the listing fails.
int64_t recordingsUsed(const Context& ctx, const App& app, const corvane::v1::GetStateResponse& state);
// "recordings 1.5 GB of 2.0 GB", or empty.
std::string storeClause(const corvane::v1::DaemonInfo* info, int64_t bytesUsed);
// "1023 B", "1.5 KB", "50 MB", "10 GB".
std::string storeSize(uint64_t bytes);
// Whole seconds since a Unix-nanosecond start: "45s", "2m5s", "3h0m7s".
std::string uptimeText(int64_t startedAtNs, std::chrono::system_clock::time_point now);
// "daemon 0.1.0 pid 12 up 4m0s socket /…", or "daemon: (no info)".
std::string daemonLine(const corvane::v1::DaemonInfo* info);
// The header above the tree or the tables, ending with an empty line.
std::string stateHeader(const ui::Style& style, const corvane::v1::GetStateResponse& state,
                        std::chrono::system_clock::time_point now, int64_t bytesUsed);
// The header, then the tables (wide) or the tree, on App.Stdout.
MaybeError printState(const App& app, const corvane::v1::GetStateResponse& state, bool wide,
                      int64_t bytesUsed);

} // namespace corvane::tools::cli
