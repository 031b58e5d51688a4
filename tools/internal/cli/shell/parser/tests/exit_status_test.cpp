/*
 * Checks how an error becomes a process exit status and a line on Stderr. The table builds its
 * errors through withCode, usageError and notRunning, then passes each to exitStatus with a fresh
 * App and compares both results. Two socket paths, one absent and one a plain empty file, select
 * between the wordings for a daemon that is not running. The second test looks at the errors
 * directly, without exitStatus.
 */
#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/parser/Errors.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane::tools::cli {
namespace {

// The daemon error is left bare, so each case decides whether withCode or notRunning handles it.
Error daemonError(const std::string& code, const std::string& message) {
    DaemonError d;
    d.code = code;
    d.message = message;
    return Error::daemon(d);
}

TEST(ExitStatus, Table) {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/corv-exit-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string missing = dir + "/none.sock";
    const std::string stale = dir + "/stale.sock";
    // An ordinary empty file is enough to play the socket a dead daemon left behind.
    std::ofstream(stale) << "";

    struct Case {
        std::string what;
        MaybeError err;
        bool signalled;
        std::string socket;
        std::string line;
        int status;
    };
    // These two differ in their socket path alone, and notRunning is called on one or the other
    // while the table is built. The path in each case goes to the separate App that exitStatus
    // receives.
    App probe;
    probe.Socket = missing;
    App staleApp;
    staleApp.Socket = stale;
    // Status 130 needs both a signal and a cancellation: a cancellation alone or a signal with
    // another error gives 1. An exit error with an empty message prints nothing, not even the
    // prefix.
    const std::vector<Case> cases = {
        {"no error", std::nullopt, false, missing, "", 0},
        {"interrupted", Error::cancelled(), true, missing, "corv: interrupted\n", 130},
        {"daemon CANCELED after a signal", daemonError("CANCELED", "x"), true, missing, "corv: interrupted\n",
         130},
        {"cancellation without a signal", Error::cancelled(), false, missing, "corv: cancelled\n", 1},
        {"signal but another error", Error::text("boom"), true, missing, "corv: boom\n", 1},
        {"silent exit", Error::exit(4, ""), false, missing, "", 4},
        {"daemon error", withCode(daemonError("DEVICE_BUSY", "the radio is in use")), false, missing,
         "corv: the radio is in use [DEVICE_BUSY]\n", 1},
        {"wrapped daemon error",
         withCode(Error::wrap("tune: %w", daemonError("NOT_FOUND", "no such channel"))), false, missing,
         "corv: tune: no such channel [NOT_FOUND]\n", 1},
        {"not running, no file", probe.notRunning(daemonError("UNAVAILABLE", "connect failed")), false,
         missing,
         "corv: the Corvane daemon is not running (socket " + missing +
             "). Start it with: corv daemon start\n",
         3},
        {"not running, stale socket", staleApp.notRunning(daemonError("UNAVAILABLE", "connect failed")),
         false, stale,
         "corv: the Corvane daemon is not running (stale socket " + stale +
             "; a previous daemon left it behind). Run: corv daemon stop && corv daemon start\n",
         3},
        // A deadline that ran out is "not running" only when there is no socket at all.
        {"deadline, no socket", probe.notRunning(daemonError("DEADLINE_EXCEEDED", "Deadline Exceeded")),
         false, missing,
         "corv: the Corvane daemon is not running (socket " + missing +
             "). Start it with: corv daemon start\n",
         3},
        {"deadline, socket there", withCode(staleApp.notRunning(daemonError("DEADLINE_EXCEEDED", "slow"))),
         false, stale, "corv: slow [DEADLINE_EXCEEDED]\n", 1},
        {"usage", usageError(Error::text("bad")), false, missing, "corv: bad\n", 2},
    };
    for (const auto& c : cases) {
        std::ostringstream err;
        App app;
        app.Stderr = &err;
        app.Socket = c.socket;
        // A new stop source per case keeps one case's signal from reaching the next.
        std::stop_source src;
        if (c.signalled) {
            src.request_stop();
        }
        EXPECT_EQ(exitStatus(Context(src.get_token()), app, c.err), c.status) << c.what;
        EXPECT_EQ(err.str(), c.line) << c.what;
    }
    // The loop uses EXPECT, which does not return on failure, so this clean-up is still reached
    // after a mismatch.
    std::filesystem::remove_all(dir);
}

TEST(ExitStatus, Constructors) {
    EXPECT_FALSE(withCode(std::nullopt).has_value());
    const Error plain = Error::text("x");
    EXPECT_EQ(withCode(plain)->message(), "x");
    // An error that did not come from the daemon passes through withCode without gaining an
    // ExitError.
    EXPECT_FALSE(withCode(plain)->is<ExitError>());
    // A daemon error keeps its code reachable through the ExitError.
    const auto coded = withCode(daemonError("NOT_FOUND", "gone"));
    EXPECT_EQ(coded->find<DaemonError>()->code, "NOT_FOUND");
    const Error exit3 = Error::exit(3, "m");
    // An error that already has an exit status keeps it: 3 stays 3 and does not become the usage
    // status 2.
    EXPECT_EQ(usageError(exit3).find<ExitError>()->code, 3);
    EXPECT_EQ(noJSONErrorf("completion bash", "why").message(),
              "completion bash has no --json output; drop the flag (why)");
    EXPECT_EQ(fileMissing("/a", "record one first").message(), "there is no file at /a; record one first");
    App app;
    // A plain error and a daemon error with the code INTERNAL are not taken for a missing daemon,
    // so neither gains an ExitError.
    EXPECT_EQ(app.notRunning(Error::text("x")).message(), "x");
    EXPECT_EQ(app.notRunning(daemonError("INTERNAL", "x")).find<ExitError>(), nullptr);
}

} // namespace
} // namespace corvane::tools::cli
