/*
 * Reads the daemon's state once and prints it as JSON, as a tree or as flat tables. The command
 * runs its steps in a fixed order: stateSnapshot fetches, recordingsUsed adds up the store on a
 * second connection, and printState writes the header and then the body. The text helpers turn
 * sizes and times into the words of that header and of daemonLine. A size of -1 travels through
 * them as "unknown" and drops the recordings clause instead of failing the command.
 */
#include "internal/cli/inspect/StateCommand.hpp"

#include "internal/cli/inspect/StateTables.hpp"
#include "internal/cli/shell/ClientCloser.hpp"
#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/StateTree.hpp"
#include "internal/cli/shell/parser/Text.hpp"
#include "internal/cli/shell/tuning/WordingTerminal.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <algorithm>
#include <cstdint>
#include <ostream>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

Result<v1::GetStateResponse> stateSnapshot(const Context& ctx, const App& app) {
    auto client = app.dial(ctx);
    if (!client.ok()) {
        return app.notRunning(client.error());
    }
    // The closer is built only after the dial has succeeded, because an error result holds no
    // client to close.
    ClientCloser closer(*client);
    auto state = (*client)->State(ctx);
    if (!state.ok()) {
        return app.notRunning(state.error());
    }
    return state;
}

// Without a cap storeClause prints nothing, so the check comes before the dial and saves a
// connection. Errors become -1 because the size is an extra that must not stop the state from
// being shown.
int64_t recordingsUsed(const Context& ctx, const App& app, const v1::GetStateResponse& state) {
    if (!state.has_daemon() || state.daemon().recordings_cap_bytes() == 0) {
        return -1;
    }
    auto client = app.dial(ctx);
    if (!client.ok()) {
        return -1;
    }
    ClientCloser closer(*client);
    auto listed = (*client)->ListRecordings(ctx);
    if (!listed.ok()) {
        return -1;
    }
    uint64_t sum = 0;
    for (const auto& r : *listed) {
        sum += r.size_bytes();
    }
    // A sum above INT64_MAX would turn negative in the cast, and storeClause would then read it as
    // unknown, so it is held at the largest int64_t.
    return static_cast<int64_t>(std::min<uint64_t>(sum, INT64_MAX));
}

std::string storeSize(uint64_t n) {
    if (n < 1024) {
        return std::to_string(n) + " B";
    }
    double v = 0;
    std::string unit;
    if (n < 1048576) {
        v = static_cast<double>(n) / 1024;
        unit = "KB";
    } else if (n < 1073741824) {
        v = static_cast<double>(n) / 1048576;
        unit = "MB";
    } else {
        v = static_cast<double>(n) / 1073741824;
        unit = "GB";
    }
    // The unit is chosen before rounding, and only values under 10 keep a decimal: 1536 gives 1.5
    // and "1.5 KB", 52428800 gives 50 and "50 MB".
    return FormatFixed(v, v < 10 ? 1 : 0) + " " + unit;
}

// Zero bytes used is a real answer and prints as "recordings 0 B of" the cap; only a negative
// count means unknown.
std::string storeClause(const v1::DaemonInfo* info, int64_t bytesUsed) {
    if (info == nullptr || info->recordings_cap_bytes() == 0 || bytesUsed < 0) {
        return "";
    }
    return "recordings " + storeSize(static_cast<uint64_t>(bytesUsed)) + " of " +
           storeSize(info->recordings_cap_bytes());
}

std::string uptimeText(int64_t startedAtNs, std::chrono::system_clock::time_point now) {
    const int64_t nowNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    // A start in the future (a clock step) reads as no time at all.
    const int64_t total = nowNs > startedAtNs ? (nowNs - startedAtNs) / 1000000000 : 0;
    // For 10807 seconds this gives h = 3, m = 180 % 60 = 0 and s = 7, so "3h0m7s". Hours are not
    // folded into days, and once a larger unit is shown the smaller ones stay even at zero.
    const int64_t h = total / 3600, m = total / 60 % 60, s = total % 60;
    if (h > 0) {
        return std::to_string(h) + "h" + std::to_string(m) + "m" + std::to_string(s) + "s";
    }
    if (m > 0) {
        return std::to_string(m) + "m" + std::to_string(s) + "s";
    }
    return std::to_string(s) + "s";
}

std::string daemonLine(const v1::DaemonInfo* info) {
    if (info == nullptr) {
        return "daemon: (no info)";
    }
    return "daemon " + info->version() + " pid " + std::to_string(info->pid()) + " up " +
           uptimeText(info->started_at_ns(), std::chrono::system_clock::now()) + " socket " +
           info->socket_path();
}

// The time comes in as a parameter, so the uptime depends on the arguments alone, while daemonLine
// reads the clock itself.
std::string stateHeader(const ui::Style& style, const v1::GetStateResponse& state,
                        std::chrono::system_clock::time_point now, int64_t bytesUsed) {
    const std::string seq = "event seq " + std::to_string(state.event_seq());
    if (!state.has_daemon()) {
        return style.Label("daemon") + " (no info)\n" + style.Muted(seq) + "\n\n";
    }
    const v1::DaemonInfo& d = state.daemon();
    const std::string clause = storeClause(&d, bytesUsed);
    // The two spaces before the clause are added only with it, so a missing clause leaves no
    // trailing blanks.
    return style.Label("daemon") + " " + d.version() + "  up " + uptimeText(d.started_at_ns(), now) +
           (clause.empty() ? "" : "  " + clause) + "\n" +
           style.Muted("pid " + std::to_string(d.pid()) + "  socket " + d.socket_path() + "  " + seq) +
           "\n\n";
}

MaybeError printState(const App& app, const v1::GetStateResponse& state, bool wide, int64_t bytesUsed) {
    *app.Stdout << stateHeader(app.Style, state, std::chrono::system_clock::now(), bytesUsed);
    if (wide) {
        return printStateTables(app, state);
    }
    *app.Stdout << renderStateTree(app.Style, state);
    return flushed(*app.Stdout);
}

CommandPtr newStateCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "state";
    c->GroupID = "looking";
    c->Short = "Show everything the daemon knows right now";
    c->Long = "state prints the daemon's whole picture at one moment: the daemon itself, every radio, every\n"
              "capture (a radio tuned to a band), every channel (one station picked out of a capture, with\n"
              "its frequency, mode and squelch) and every sink (where a channel's audio goes). It is the\n"
              "place to look when something is not doing what you expect, and 'corv state --json' is the\n"
              "snapshot scripts and agents should read.";
    c->Example = "  corv state          # the whole picture, as a tree\n"
                 "  corv state --wide   # the same, as flat tables with every column\n"
                 "  corv state --json   # the same as proto3 JSON (GetStateResponse)";
    c->Args = NoArgs();
    Flag wide;
    wide.name = "wide";
    wide.usage = "flat tables (every id, owner and column) instead of the tree";
    c->AddFlag(std::move(wide));
    // The closure keeps a reference to app, so the App must outlive the command.
    c->Run = [&app](const Context& ctx, Command& cmd, const std::vector<std::string>&) -> MaybeError {
        auto state = stateSnapshot(ctx, app);
        if (!state.ok()) {
            return state.error();
        }
        // JSON leaves before recordingsUsed and makeTerminalSafe: it needs no second connection,
        // and its strings stay as the daemon sent them.
        if (app.JSON) {
            return app.printJSON(*state);
        }
        const int64_t used = recordingsUsed(ctx, app, *state);
        makeTerminalSafe(*state);
        // Write failures on standard output are not the command's to report.
        (void)printState(app, *state, cmd.BoolFlag("wide"), used);
        return std::nullopt;
    };
    return c;
}

} // namespace corvane::tools::cli
