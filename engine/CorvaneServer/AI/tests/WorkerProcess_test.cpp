/*
 * Runs WorkerProcess::check against a fake corv and asserts the outcome, message and time of the
 * CredentialCheck, and what becomes of the child process. Most tests build a Fixture with a mode
 * name, which reaches the fake through the environment, then read back the files of pids,
 * arguments and environments it leaves in the fixture's folder. The others do without the fake:
 * they pass unusable executables, feed answer lines to parse(), or drive WorkerCleanup with real
 * sleep processes. The mode lives in process-wide variables, so one Fixture must be gone before
 * the next is built.
 */
#include "CorvaneServer/AI/WorkerProcess.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CorvaneServer/ChildProcess.hpp"
#include "CorvaneServer/Recording/tests/RefusedThreads.hpp"
#include "EngineCore/Devices/tests/IQTestSupport.hpp"
#include "WorkerTestSupport.hpp"

namespace corvane::server {
namespace {

using corvane::v1::CredentialCheck;
using engine::testing::TempDir;
using testing::linesOf;
using testing::running;
using Fixture = testing::WorkerFixture;
using Clock = std::chrono::steady_clock;

// The double quote has to be escaped inside JSON, so a search of a JSON line for the raw key could
// miss it. The digits read the same escaped or not, which is why the environment test looks for
// them alone.
const std::string kKey = "sk-check/\"0123456789";

TEST(WorkerProcessCheck, EachAnswerBecomesOneCheck) {
    struct Case {
        const char* mode;
        CredentialCheck::Outcome outcome;
        std::string message;
    };
    // With no usable answer the outcome is UNAVAILABLE and the message says why: an unknown word
    // is quoted back, and a missing answer gives the exit status. REJECTED is kept for a worker
    // that said so, even without a message.
    const std::vector<Case> cases = {
        {"accept", CredentialCheck::ACCEPTED, "the key works"},
        {"reject", CredentialCheck::REJECTED, "invalid api key"},
        {"reject-quiet", CredentialCheck::REJECTED, ""},
        {"capital", CredentialCheck::UNAVAILABLE,
         "corv worker check answered with an outcome this daemon does not know: Accepted"},
        {"not-json", CredentialCheck::UNAVAILABLE,
         "corv worker check answered with something other than its JSON line"},
        {"blank", CredentialCheck::UNAVAILABLE, "corv worker check exited (status 0) without an answer"},
        {"exit2", CredentialCheck::UNAVAILABLE,
         "corv worker check exited (status 2) without an answer: worker check cannot use the key [key]"},
    };
    for (const auto& c : cases) {
        Fixture f(c.mode);
        // The system clock, because at_ns counts from the epoch; a steady clock reading could not
        // be compared with it.
        const auto before = std::chrono::system_clock::now();
        const CredentialCheck check = f.worker.check("openai", "", kKey);
        EXPECT_EQ(check.outcome(), c.outcome) << c.mode;
        EXPECT_EQ(check.message(), c.message) << c.mode;
        EXPECT_GE(check.at_ns(),
                  std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch()).count())
            << c.mode;
    }
}

TEST(WorkerProcessCheck, TheKeyEchoedInTheMessageIsRedacted) {
    Fixture f("reject");
    ::setenv("FAKE_CORV_ECHO", "1", 1);
    // The child inherits this process's environment, so the variable has to be set before the
    // check and removed straight after it, or later checks in this process would inherit it too.
    const CredentialCheck check = f.worker.check("openai", "", kKey);
    ::unsetenv("FAKE_CORV_ECHO");
    EXPECT_EQ(check.message(), "invalid api key [key]");
}

TEST(WorkerProcessCheck, AWorkerThatNeverAnswersIsTerminatedAtTheLimit) {
    Fixture f("silence");
    f.worker.checkTimeoutSeconds = 1;
    const auto start = Clock::now();
    const CredentialCheck check = f.worker.check("openai", "", kKey);
    const auto took = Clock::now() - start;
    EXPECT_EQ(check.outcome(), CredentialCheck::UNAVAILABLE);
    EXPECT_EQ(check.message(), "corv worker check gave no answer within 1 s");
    // The lower bound sits just under the 1 s limit and catches a check that gives up early, for
    // example because the worker died at its start.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    // The worker never ends by itself, and the limit it would otherwise have is 30 s.
    EXPECT_LT(took, std::chrono::seconds(15));
    // Signal 0 still succeeds for a child that has exited but was not reaped, so this also shows
    // that no zombie is left.
    EXPECT_FALSE(running(f.lastPid()));
}

TEST(WorkerProcessCheck, AHugeKeyToAWorkerThatNeverReadsCannotHangTheCheck) {
    Fixture f("never-read");
    f.worker.checkTimeoutSeconds = 1;
    // 102,400 bytes is more than the 65,536 a Linux pipe holds by default, so the key cannot be
    // written whole while the worker leaves its input unread.
    const std::string huge(100 * 1024, 'k');
    const auto start = Clock::now();
    const CredentialCheck check = f.worker.check("openai", "", huge);
    EXPECT_EQ(check.message(), "corv worker check gave no answer within 1 s");
    // A write that waited for the worker to read would never end.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
}

TEST(WorkerProcessCheck, AnAnswerReturnsAtOnceAndTheWorkerGoesAboutTwoSecondsLater) {
    Fixture f("print-sleep");
    // A check that waited for the worker to go would run to this limit.
    f.worker.checkTimeoutSeconds = 120;
    const auto start = Clock::now();
    const CredentialCheck check = f.worker.check("openai", "", kKey);
    // Half the 120 s limit: passing means that the answer, not the limit, ended the check, even on
    // a slow machine.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(check.outcome(), CredentialCheck::ACCEPTED);
    const pid_t pid = f.lastPid();
    // lastPid gives -1 when nothing was recorded, and kill with -1 addresses every process that
    // may be signalled, so the polling below must not start from it.
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_TRUE(running(pid)); // still booking its usage, as a worker may
    // With the second already slept this allows about six in all for a worker due to go after two:
    // slack for a loaded machine, yet a worker that is never ended still fails.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (running(pid) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(running(pid));
}

TEST(WorkerProcessCheck, ArgumentsAreSingleWordsAndTheEnvironmentNamesOnlyThisDaemon) {
    Fixture f("accept");
    ::setenv("CORVANE_KEY_ON_STDIN", "1", 1);
    // Passed as a word of its own, a provider that begins with a dash could be read as an option;
    // joined as --provider=-openai it stays a value.
    f.worker.check("-openai", "http://127.0.0.1:9/v1", kKey);
    f.worker.check("anthropic", "", kKey);
    ::unsetenv("CORVANE_KEY_ON_STDIN");
    const auto argv = linesOf(f.dir / "argv.jsonl");
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(argv[0]),
              nlohmann::json({"worker", "check", "--provider=-openai", "--endpoint=http://127.0.0.1:9/v1"}));
    // An empty endpoint leaves the option out altogether instead of passing --endpoint= with
    // nothing after it.
    EXPECT_EQ(nlohmann::json::parse(argv[1]), nlohmann::json({"worker", "check", "--provider=anthropic"}));
    for (const auto& line : linesOf(f.dir / "environ.jsonl")) {
        const auto environment = nlohmann::json::parse(line);
        EXPECT_EQ(environment.value("CORVANE_SOCKET", ""), "/tmp/corvaned-test.sock");
        // The variable was set in this process above, so its absence shows that the child's
        // environment is filtered and not merely copied.
        EXPECT_FALSE(environment.contains("CORVANE_KEY_ON_STDIN"));
        EXPECT_EQ(environment.value("FAKE_CORV_MODE", ""), "accept"); // the daemon's own environment
        EXPECT_EQ(line.find("0123456789"), std::string::npos);
    }
}

TEST(WorkerProcessCheck, AMissingOrUnusableCorvIsAnUnavailableCheck) {
    TempDir dir;
    const std::string plain = dir / "corv";
    std::ofstream(plain) << "#!/bin/sh\n";
    ::chmod(plain.c_str(), 0644);
    const std::string broken = dir / "broken";
    // This one has its executable bit, so it gets past the test that stops the plain file and
    // fails only when it is started. The missing interpreter gives ENOENT, whose text ends the
    // last expected message.
    std::ofstream(broken) << "#!/nonexistent/interpreter\n";
    ::chmod(broken.c_str(), 0755);

    struct Case {
        WorkerProcess worker;
        std::string message;
    };
    // In the second case the searched folder does hold a file called corv, but mode 0644 rules it
    // out. In the third an empty name counts as no name at all, so the message is the one for a
    // failed search and not the one for a bad --corv.
    const std::vector<Case> cases = {
        {{plain, {}, "", 1, nullptr},
         "the corv named by --corv or CORVANE_CORV (" + plain +
             ") is not an executable file, so the key could not be checked"},
        {{std::nullopt, {{dir.path()}, {}}, "", 1, nullptr},
         "no corv executable was found beside corvaned, on PATH or by --corv, so the key could not be "
         "checked"},
        {{"", {{}, {}}, "", 1, nullptr},
         "no corv executable was found beside corvaned, on PATH or by --corv, so the key could not be "
         "checked"},
        {{broken, {}, "", 1, nullptr}, broken + " could not be started: No such file or directory"},
    };
    for (const auto& c : cases) {
        const CredentialCheck check = c.worker.check("openai", "", kKey);
        EXPECT_EQ(check.outcome(), CredentialCheck::UNAVAILABLE);
        EXPECT_EQ(check.message(), c.message);
        // A check that failed before any worker ran still carries its time.
        EXPECT_GT(check.at_ns(), 0);
    }
}

TEST(WorkerProcessParse, OnlyTheExactOutcomeWordsCount) {
    struct Case {
        const char* line;
        CredentialCheck::Outcome outcome;
        const char* message;
    };
    // Unknown fields are ignored and a missing message reads as empty, but a message of the wrong
    // type spoils the whole line, even beside a valid "accepted". A missing outcome counts as a
    // malformed line, not as an unknown outcome.
    const std::vector<Case> cases = {
        {R"({"outcome":"accepted","message":"fine","extra":1})", CredentialCheck::ACCEPTED, "fine"},
        {R"({"outcome":"unavailable","message":"no route"})", CredentialCheck::UNAVAILABLE, "no route"},
        {R"({"outcome":"rejected"})", CredentialCheck::REJECTED, ""},
        {R"({"outcome":"REJECTED"})", CredentialCheck::UNAVAILABLE,
         "corv worker check answered with an outcome this daemon does not know: REJECTED"},
        {R"({"message":"no outcome"})", CredentialCheck::UNAVAILABLE,
         "corv worker check answered with something other than its JSON line"},
        {R"({"outcome":"accepted","message":5})", CredentialCheck::UNAVAILABLE,
         "corv worker check answered with something other than its JSON line"},
        {R"(["accepted"])", CredentialCheck::UNAVAILABLE,
         "corv worker check answered with something other than its JSON line"},
    };
    for (const auto& c : cases) {
        const auto check = WorkerProcess::parse(c.line);
        EXPECT_EQ(check.outcome(), c.outcome) << c.line;
        EXPECT_EQ(check.message(), c.message) << c.line;
    }
}

// No thread to spare at the daemon's stop: the drain ends each running check's child itself and
// never throws, so the cleanup's own destruction cannot end the daemon; a worker handed over with no
// thread to serve it is ended at once rather than held with nobody to end it.
TEST(WorkerCleanupStop, WithNoThreadToSpareEveryChildIsStillEnded) {
    for (const testing::ThreadRefusal& refusal : testing::threadRefusals()) {
        SCOPED_TRACE(refusal.name);
        // Thirty seconds far outlasts the steps below, so a child found gone was ended by the
        // cleanup and did not finish by itself.
        const auto sleeper = [] {
            auto child = std::make_shared<ChildProcess>("/bin/sleep", std::vector<std::string>{"30"});
            child->run(nullptr);
            return child;
        };
        // Only the first thread start is granted, so adopt() gets its serving thread while drain()
        // finds none to spare for the two tracked children.
        auto cleanup = std::make_shared<WorkerCleanup>(std::chrono::milliseconds(100),
                                                       testing::refusingJThreads(refusal, nullptr, 2));
        const auto held = sleeper();
        cleanup->adopt(held); // the serving thread: the first start, given
        const std::vector<std::shared_ptr<ChildProcess>> checks = {sleeper(), sleeper()};
        for (const auto& child : checks)
            ASSERT_TRUE(cleanup->track(child));
        EXPECT_EQ(testing::whatThrown([&] { cleanup->drain(); }), "");
        // A zero wait only polls, so each child must already be gone when drain() returns, not
        // merely signalled.
        for (const auto& child : checks)
            EXPECT_TRUE(child->waitForExit(std::chrono::milliseconds(0)));
        EXPECT_TRUE(held->waitForExit(std::chrono::milliseconds(0)));
        // Destroyed here while threads are still refused: an exception leaving the destructor
        // would end the test process.
        cleanup.reset();

        // No start is granted at all here, and the cleanup is given 30 s, so a worker that was
        // merely held would still be asleep at the poll right after adopt().
        WorkerCleanup unserved(std::chrono::seconds(30), testing::refusingJThreads(refusal));
        const auto late = sleeper();
        unserved.adopt(late);
        EXPECT_TRUE(late->waitForExit(std::chrono::milliseconds(0))) << "held with no thread to end it";
    }
}

} // namespace
} // namespace corvane::server
