/*
 * Runs a real DecodeRunner against a fake channel, lease and sink, with small shell scripts as its
 * plug-ins, and checks what it reports, publishes and gives back. The fixture builds the runners
 * and records their status reports and failures, which may arrive on other threads, so the tests
 * wait for a report or poll a counter before they compare. Hooks in the config replace the restart
 * waits and the thread starts, and a seccomp filter stands in for a process out of descriptors. A
 * recurring check is that the lease is released exactly once, however the job ends.
 */
#include "CorvaneServer/Decoders/DecodeRunner.hpp"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Decoders/Notifier.hpp"
#include "CorvaneServer/Decoders/PluginCredentials.hpp"
#include "CorvaneServer/Decoders/PluginFraming.hpp"
#include "CorvaneServer/Decoders/PluginRunWait.hpp"
#include "CorvaneServer/Decoders/RecordStore.hpp"
#include "CorvaneServer/Decoders/RecordWriter.hpp"
#include "CorvaneServer/Decoders/tests/DecodeTestSupport.hpp"
#include "CorvaneServer/Decoders/tests/FakeNotificationDelivery.hpp"
#include "TempDir.hpp"
#include "corvane/v1/ai.pb.h"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using testing::CollectingSink;
using testing::FakeChannel;
using testing::FakeLease;
using testing::KeyStore;
using testing::Reports;
using testing::scriptDecoder;

// Three framed records of protocol "x", written at once.
constexpr const char* kThreeRecords = R"(printf '\003\022\001x\003\022\001x\003\022\001x')";

class DecodeRunnerTest : public ::testing::Test {
protected:
    // Builds a runner on the fixture's current channel, lease and sink. `adjust` runs after the
    // defaults are set, so what it writes wins. The runner also goes into `made`, replacing the
    // one before it, so a test that makes several has to stop each started one itself; TearDown
    // reaches just the last.
    std::shared_ptr<DecodeRunner> runner(const DecoderRegistry::Installed& installed,
                                         std::function<void(DecodeRunner::Config&)> adjust = {}) {
        DecodeRunner::Config config;
        config.jobID = jobID;
        config.installed = installed;
        config.lease = lease;
        config.sink = sink;
        config.frequencyHz = 144'390'000;
        config.captureRateHz = 240'000;
        config.onStatus = reports.callback();
        // The callback may run on one of the runner's threads while the test reads the list, so
        // both sides take failureMutex.
        config.onFailure = [this](const engine::EngineError& error) {
            std::lock_guard lock(failureMutex);
            failures.push_back(error);
        };
        if (adjust)
            adjust(config);
        made = DecodeRunner::create(std::move(config));
        return made;
    }
    // Runs after tests that already stopped their runner, after those that rely on this stop, and
    // after one that never starts its runner, so stop() has to be harmless when repeated or when
    // there was no start.
    void TearDown() override {
        if (made)
            made->stop("cancelled");
    }
    std::vector<engine::EngineError> failed() {
        std::lock_guard lock(failureMutex);
        return failures;
    }

    const engine::JobID jobID;
    corvane::testing::TempDir dir{"corv-decode"};
    std::shared_ptr<FakeChannel> channel = std::make_shared<FakeChannel>();
    // The lease hands out the channel it was built with. A test that replaces `channel` must
    // therefore replace `lease` too, or the runner would work on the old channel while the test
    // looks at the new one.
    std::shared_ptr<FakeLease> lease = std::make_shared<FakeLease>(channel);
    std::shared_ptr<CollectingSink> sink = std::make_shared<CollectingSink>();
    Reports reports;
    std::mutex failureMutex;
    std::vector<engine::EngineError> failures;
    // Declared last and so destroyed first: the callbacks given to the runner point into
    // `reports`, `failureMutex` and `failures`, which have to outlive it.
    std::shared_ptr<DecodeRunner> made;
};

// The sleeper records the waits asked for instead of sleeping, so about a minute and a half of
// back-off passes in the time the script needs to run eight times.
TEST_F(DecodeRunnerTest, ExitingPluginRestartsWithAGrowingBackOffThatNeverResets) {
    std::vector<std::chrono::steady_clock::duration> slept;
    std::mutex sleptMutex;
    // The `_any` variant is needed because its wait takes a stop token, so a stop request wakes it
    // without a separate notify.
    std::condition_variable_any untilStopped;
    auto r = runner(scriptDecoder(dir.path(), "quits", "exit 1"), [&](DecodeRunner::Config& config) {
        config.sleeper = [&](std::chrono::steady_clock::duration d, std::stop_token stop) {
            std::unique_lock lock(sleptMutex);
            // Summed before `d` is added: the total is 91 s for the first time when the eighth
            // wait begins. During the seventh it is still below that, since the six before it come
            // to 61 s.
            const auto before = std::accumulate(slept.begin(), slept.end(), std::chrono::steady_clock::duration{});
            slept.push_back(d);
            // Past the seven whole waits the eighth lasts until the stop, as a real one would: the runner
            // cannot race on through more restarts while a loaded machine keeps the test from reading
            // its reports.
            if (before >= 91s)
                untilStopped.wait(lock, stop, [] { return false; });
        };
    });
    r->start();
    ASSERT_TRUE(reports.waitForDetail("the decoder exited (status 1); restarting in 30 s (restart 8)", 30s));
    r->stop("cancelled");
    std::vector<std::string> exits;
    for (const auto& [state, detail] : reports.items()) {
        // A non-zero exit such as status 1 degrades the job and leads to a restart; it must not
        // end the job.
        EXPECT_NE(state, v1::FAILED) << detail;
        if (state == v1::DEGRADED)
            exits.push_back(detail);
        else
            EXPECT_EQ(detail, "decoding with quits: no records yet");
    }
    const std::vector<std::string> expected = {
        "the decoder exited (status 1); restarting in 1 s (restart 1)",
        "the decoder exited (status 1); restarting in 2 s (restart 2)",
        "the decoder exited (status 1); restarting in 4 s (restart 3)",
        "the decoder exited (status 1); restarting in 8 s (restart 4)",
        "the decoder exited (status 1); restarting in 16 s (restart 5)",
        "the decoder exited (status 1); restarting in 30 s (restart 6)",
        "the decoder exited (status 1); restarting in 30 s (restart 7)",
        "the decoder exited (status 1); restarting in 30 s (restart 8)",
    };
    // Comparing the whole list also shows that no ninth exit slipped in between the awaited report
    // and the stop.
    EXPECT_EQ(exits, expected);
    std::chrono::steady_clock::duration total{};
    {
        std::lock_guard lock(sleptMutex);
        for (const auto d : slept)
            total += d;
    }
    // Seven whole waits (1+2+4+8+16+30+30 s) and, at most, part of the eighth, which the stop cuts short.
    EXPECT_GE(total, 91s);
    // The upper bound is the seven whole waits plus a full eighth: 91 + 30 = 121 s.
    EXPECT_LE(total, 121s);
    EXPECT_EQ(lease->releases.load(), 1);
    // The runner has taken its sink off the channel again by the time stop() returns.
    EXPECT_EQ(channel->sinks().size(), 0u);
}

TEST_F(DecodeRunnerTest, RecordsWrittenJustBeforeTheExitAreAllEmittedAndNumberedOnAcrossRestarts) {
    auto r = runner(scriptDecoder(dir.path(), "burst", std::string(kThreeRecords) + "\nexit 0"),
                    [](DecodeRunner::Config& config) {
                        // Numbering continues after the configured value, so the first record gets
                        // 11, as it would in a job that already had ten records.
                        config.seq = 10;
                        // Returning at once makes the restarts follow each other without delay;
                        // the reports still name the computed waits.
                        config.sleeper = [](std::chrono::steady_clock::duration, std::stop_token) {};
                    });
    r->start();
    // The fourth exit report means four finished runs of three records each, which is where the
    // minimum of 12 below comes from. More runs may complete before the stop takes hold, so the
    // checks use lower bounds.
    ASSERT_TRUE(reports.waitForDetail("the decoder exited (status 0); restarting in 8 s (restart 4)", 30s));
    r->stop("cancelled");
    // At each exit report, every record of the runs before it was already emitted.
    std::size_t exited = 0;
    for (const auto& [state, detail] : reports.items()) {
        if (state == v1::DEGRADED)
            ++exited;
    }
    const auto records = sink->records();
    ASSERT_GE(records.size(), 12u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& record = records[i];
        // The numbers run on without a gap or a repeat over the restarts: index 0 is 11, and index
        // 3, the first record of the second run, is 14.
        EXPECT_EQ(record.seq(), 11 + i);
        EXPECT_EQ(record.protocol(), "x");
        EXPECT_EQ(record.job_id(), jobID.string());
        EXPECT_EQ(record.record_id().rfind("rec_", 0), 0u);
        // The "rec_" prefix takes 4 of the 30 characters, leaving 26 for the id proper.
        EXPECT_EQ(record.record_id().size(), 30u);
        EXPECT_EQ(record.channel_id(), channel->id().string());
        EXPECT_EQ(record.time().capture_id(), channel->captureID().string());
        // This test publishes no meter reading, and an unknown level is given as NaN rather than
        // as 0, which would read as a real level.
        EXPECT_TRUE(std::isnan(record.rssi_dbfs()));
    }
    // Not an equality, because a run cut short by the stop can have published records without an
    // exit report of its own.
    EXPECT_GE(records.size(), 3 * exited);
    // The runner's own count covers the whole job and is not reset by a restart. It starts from
    // zero even though the numbering started from 10.
    EXPECT_EQ(r->liveness().records, records.size());
    // With a zero timeout this just searches the reports already recorded; the runner is stopped,
    // so no more are expected.
    EXPECT_TRUE(reports.waitForDetail("decoding with burst: 1 record, last just now", 0ms));
}

TEST_F(DecodeRunnerTest, RecordsCarryTheChannelsLatestMeterReading) {
    // The script's one-second sleep leaves time to publish a meter reading before the first record
    // is written. The closing `cat` keeps the plug-in alive, so no restart gets in the way.
    auto r = runner(scriptDecoder(dir.path(), "late",
                                  std::string("sleep 1\n") + kThreeRecords + "\nexec cat >/dev/null"));
    r->start();
    // Waits up to 200 x 5 ms = 1 s for the runner to subscribe, so that the reading is published
    // to a subscriber that is already there.
    for (int i = 0; i < 200 && channel->subscribers() == 0; ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_GT(channel->subscribers(), 0u);
    // Both values are exact in binary floating point, so the equality checks below need no
    // tolerance.
    channel->meter(-31.5, 12.25);
    ASSERT_TRUE(reports.waitForDetail("decoding with late: 1 record, last just now"));
    // The awaited report speaks of the first record, so the other two may still be on their way to
    // the sink.
    for (int i = 0; i < 200 && sink->records().size() < 3; ++i)
        std::this_thread::sleep_for(5ms);
    for (const auto& record : sink->records()) {
        EXPECT_EQ(record.rssi_dbfs(), -31.5);
        EXPECT_EQ(record.snr_db(), 12.25);
    }
}

TEST_F(DecodeRunnerTest, StopDuringARestartWaitEndsEverythingOnceAndSaysNoMore) {
    // Each slice of the restart wait is held for 120 s on the runner's stop token: only the stop
    // can end it in time.
    std::atomic<int> napping{0};
    std::atomic<int> endedByStop{0};
    auto r = runner(scriptDecoder(dir.path(), "quits", "exit 3"), [&](DecodeRunner::Config& config) {
        config.sleeper = [&](std::chrono::steady_clock::duration, std::stop_token stop) {
            ++napping;
            waitOnStop(120s, stop);
            if (stop.stop_requested())
                ++endedByStop;
        };
    });
    r->start();
    ASSERT_TRUE(reports.waitForDetail("the decoder exited (status 3); restarting in 1 s (restart 1)"));
    // The report comes before the wait it announces, so the test polls until the sleeper has
    // really been entered. Stopping earlier would not exercise a stop during the wait.
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         napping == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(napping, 1);
    const auto before = std::chrono::steady_clock::now();
    r->stop("cancelled");
    // Read without any waiting, so stop() must not return before the interrupted sleeper has.
    EXPECT_EQ(endedByStop, 1);
    // Half of the 120 s the sleeper would hold, which leaves a slow machine ample room and still
    // tells a stopped wait from one that ran out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 60s);
    const std::size_t said = reports.items().size();
    r->stop("cancelled");
    // Longer than the 1 s restart that was announced: if the stop had left it pending, its reports
    // would show up within this time.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(reports.items().size(), said);
    EXPECT_EQ(lease->releases.load(), 1);
    // The sink is detached once although stop() was called twice.
    EXPECT_EQ(channel->detached.load(), 1);
    EXPECT_TRUE(failed().empty());
}

TEST_F(DecodeRunnerTest, StopEndsAPluginThatKeepsReading) {
    // `exec` puts cat in the shell's place, so the plug-in is a single process that keeps reading
    // and does not end by itself while its input stays open.
    auto r = runner(scriptDecoder(dir.path(), "reads", "exec cat >/dev/null"));
    r->start();
    ASSERT_TRUE(reports.waitForDetail("decoding with reads: no records yet"));
    r->stop("cancelled");
    EXPECT_EQ(lease->releases.load(), 1);
    // No exit was reported for the plug-in the stop ended.
    for (const auto& detail : reports.details())
        EXPECT_EQ(detail.find("exited"), std::string::npos) << detail;
}

// Each case ends the job by itself, without a restart and without the test calling stop(). An
// ending is told either through onFailure or as a FAILED status, and the case fills in the one it
// expects.
TEST_F(DecodeRunnerTest, FailuresEndTheJobAtOnceAndFreeTheChannel) {
    struct Case {
        const char* what;
        std::string body;
        std::string provider;
        bool credentials;
        bool refuseSink;
        // Exit status 75 is tried again when the job is kept, as KeptJobRetriesAProviderRefusal
        // shows, so the cases with it leave this false. Status 77 ends even a kept job.
        bool keep;
        std::string failure; // through onFailure, code: message
        std::string status;  // FAILED through onStatus
    };
    // The key printed by a script must come out as [key] in the message. When no provider is set,
    // the plug-in's own name takes its place, hence "refusing refused the request".
    const std::vector<Case> cases = {
        {"the channel refuses the sink", "exit 0", "", false, true, false, "",
         "the channel would not take the decoder's sink: FAILED_PRECONDITION: the channel is closing ("},
        {"no key store for a provider", "exit 0", "openai", false, false, false,
         "CREDENTIAL_MISSING: no openai key is set; add one with corv ai add openai", ""},
        {"a refusal on a job not kept", "echo 'plugin: bad key sk-live-123' >&2\nexit 75", "openai", true,
         false, false,
         "PROVIDER_REFUSED: openai refused the request: plugin: bad key [key]; check the account at the "
         "provider, "
         "then try again with corv ai check openai",
         ""},
        {"a rejected key on a kept job", "echo '127.0.0.1 rejected the key sk-live-123 (401)' >&2\nexit 77",
         "openai", true, false, true,
         "CREDENTIAL_REJECTED: openai refused the key: 127.0.0.1 rejected the key [key] (401); paste a working "
         "key with corv ai add openai",
         ""},
        {"a rejected key without words", "exit 77", "openai", true, false, false,
         "CREDENTIAL_REJECTED: openai refused the key: no reason given; paste a working key with corv ai add "
         "openai",
         ""},
        {"a refusal without words, no provider", "exit 75", "", false, false, false,
         "PROVIDER_REFUSED: refusing refused the request: no reason given; check the account at the "
         "provider, then "
         "try again with corv ai check refusing",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh objects for each case, so that the release count starts at zero and a sink refusal
        // does not carry over. This is done before runner(), which copies the members into the
        // config.
        channel = std::make_shared<FakeChannel>();
        channel->refuse = c.refuseSink;
        lease = std::make_shared<FakeLease>(channel);
        reports.clear();
        {
            std::lock_guard lock(failureMutex);
            failures.clear();
        }
        auto r = runner(scriptDecoder(dir.path(), "refusing", c.body, c.provider),
                        [&](DecodeRunner::Config& config) {
                            config.keep = c.keep;
                            if (c.credentials)
                                config.credentials = std::make_shared<KeyStore>();
                        });
        r->start();
        for (int i = 0; i < 500 && lease->releases.load() == 0; ++i)
            std::this_thread::sleep_for(10ms);
        // The failure list is read right after the release is seen, so the runner has to call
        // onFailure before it gives the lease back.
        EXPECT_EQ(lease->releases.load(), 1);
        if (!c.failure.empty()) {
            const auto got = failed();
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(std::string(got[0].code()) + ": " + got[0].message(), c.failure);
        }
        if (!c.status.empty()) {
            EXPECT_TRUE(reports.waitFor([&](v1::JobState state, const std::string& detail) {
                // Compared as a prefix, because the expected text stops at the opening bracket and
                // what follows differs from run to run.
                return state == v1::FAILED && detail.rfind(c.status, 0) == 0;
            }));
            // FAILED is the sole report: the job must not claim to be decoding before the channel
            // has accepted the sink.
            EXPECT_EQ(reports.items().size(), 1u);
        }
        // Stopping a job that has already ended must not release the lease a second time.
        r->stop("cancelled");
        EXPECT_EQ(lease->releases.load(), 1);
    }
}

TEST_F(DecodeRunnerTest, KeptJobRetriesAProviderRefusal) {
    auto r = runner(
        scriptDecoder(dir.path(), "speech", "echo 'quota gone for sk-live-123' >&2\nexit 75", "openai"),
        [](DecodeRunner::Config& config) {
            config.keep = true;
            config.credentials = std::make_shared<KeyStore>();
            config.sleeper = [](std::chrono::steady_clock::duration, std::stop_token) {};
        });
    r->start();
    // Waiting for the second retry shows that the plug-in was really run again after the first
    // refusal, and that the wait grows. The key is masked in this status text as well.
    EXPECT_TRUE(
        reports.waitForDetail("the provider refused: quota gone for [key]; retrying in 2 s (retry 2)"));
    EXPECT_TRUE(failed().empty());
}

TEST_F(DecodeRunnerTest, AProgramThatCannotStartFailsTheJob) {
    auto installed = scriptDecoder(dir.path(), "gone", "exit 0");
    // Just the path to launch is changed; the manifest stays valid, so the failure comes from
    // starting the program.
    installed.executablePath = dir.path() + "/missing";
    auto r = runner(installed);
    r->start();
    EXPECT_TRUE(reports.waitFor([](v1::JobState state, const std::string& detail) {
        return state == v1::FAILED && detail.rfind("gone could not be started: ", 0) == 0;
    }));
    // FAILED may be reported before the lease goes back, so the release is polled for, up to 200 x
    // 10 ms = 2 s.
    for (int i = 0; i < 200 && lease->releases.load() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(lease->releases.load(), 1);
}

// A process at its thread limit, or out of memory for a thread's state: whichever of the runner's
// threads cannot start, the job fails in words that say so, the channel is given back and detached,
// and no plug-in runs (its output's reader starts only once it is launched, so then it is stopped).
TEST_F(DecodeRunnerTest, AThreadThatCannotStartFailsTheJobAndGivesTheChannelBack) {
    struct Case {
        int refused; // the start, counted from 1
        std::string which;
        testing::Refusal how;
    };
    // The numbers follow the order in which the runner starts its threads: run, meter, feeder,
    // then reader. A change to that order, or a further thread, has to be reflected here.
    const Case cases[] = {
        {1, "run", testing::Refusal::threadLimit},    {2, "meter", testing::Refusal::threadLimit},
        {3, "feeder", testing::Refusal::threadLimit}, {4, "reader", testing::Refusal::threadLimit},
        {1, "run", testing::Refusal::outOfMemory},    {3, "feeder", testing::Refusal::outOfMemory},
        {4, "reader", testing::Refusal::outOfMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which + (c.how == testing::Refusal::outOfMemory ? " out of memory" : ""));
        channel = std::make_shared<FakeChannel>();
        lease = std::make_shared<FakeLease>(channel);
        reports.clear();
        const std::string ran = dir.path() + "/ran";
        // The script leaves this file behind when it runs, so one from an earlier case would look
        // like a launch in this one.
        std::filesystem::remove(ran);
        auto r = runner(scriptDecoder(dir.path(), "aprs", "touch '" + ran + "'\nexec cat >/dev/null"),
                        [&](DecodeRunner::Config& config) {
                            // Every call makes a new counter, so the starts are counted from 1
                            // again for each runner.
                            config.startThread = testing::threadLimitAt(c.refused, c.how);
                        });
        const bool launched = c.which == "reader";
        // For the reader the script has been launched and may or may not have touched its file
        // yet, so no path is passed and that check is left out.
        testing::runIntoThreadLimit(*r, reports, lease->releases,
                                    launched ? std::nullopt : std::optional<std::string>(ran));
        auto expected = testing::threadLimitReports(c.which, c.how);
        // By the plug-in's start the channel has been looked at, and said so.
        if (launched)
            expected.insert(expected.begin(), {v1::RUNNING, "decoding with aprs: no records yet"});
        // The full list is compared: a refused "meter" gives FAILED alone, while a refused
        // "reader" gives RUNNING and then FAILED.
        EXPECT_EQ(reports.items(), expected);
        EXPECT_TRUE(channel->sinks().empty());
    }
}

// From here on the calling thread, and the threads it starts, get EMFILE from eventfd as a process at
// its descriptor limit does; the rest of the process is untouched. A filter cannot be lifted, so only
// threads that end call this. False when the kernel takes no filter.
bool eventfdsRefused() {
    // Loads the system call number and compares it with eventfd2. On a match the next instruction
    // returns EMFILE; otherwise the jump skips that one and the call is allowed. The jump offsets
    // count instructions, so inserting one means adjusting them.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_eventfd2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EMFILE & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    // The no-new-privileges flag comes first because the kernel requires it of an unprivileged
    // thread before it accepts a filter.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST_F(DecodeRunnerTest, AProcessOutOfDescriptorsFailsTheJobAndNothingElse) {
    struct Case {
        const char* what;
        bool atTheKey; // refused as the plug-in is made; else from the runner's first step
        std::string detail;
    };
    const std::string full = std::strerror(EMFILE);
    const std::vector<Case> cases = {
        {"no descriptor for the plug-in's reader", true,
         "cannot make an eventfd for a plugin reader: " + full},
        {"no descriptor for the channel's sink", false,
         "the channel would not take the decoder's sink: INTERNAL: cannot create a wake-up eventfd: " + full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        channel = std::make_shared<FakeChannel>();
        lease = std::make_shared<FakeLease>(channel);
        reports.clear();
        // Atomic because in the first case the runner's thread writes it, from the key store's
        // hook, while the test thread reads it.
        std::atomic<bool> filtered{false};
        auto keys = std::make_shared<KeyStore>();
        // The hook runs on the runner's thread once the sink has its eventfd, so the next one
        // refused is the plug-in reader's. The second case names no provider, so no key is asked
        // for and the filter is set before start() instead.
        keys->beforeKey = [&] { filtered = eventfdsRefused(); };
        auto r =
            runner(scriptDecoder(dir.path(), "speech", "exec cat >/dev/null", c.atTheKey ? "openai" : ""),
                   [&](DecodeRunner::Config& config) { config.credentials = keys; });
        if (c.atTheKey) {
            r->start();
        } else {
            // The runner's thread inherits the filter of the thread that starts it.
            std::thread([&] {
                // Done on a short-lived thread, because a filter on the test's own thread would
                // stay there for all that runs on it afterwards.
                filtered = eventfdsRefused();
                r->start();
            }).join();
        }
        const bool ended =
            reports.waitFor([](v1::JobState state, const std::string&) { return state == v1::FAILED; }, 30s);
        // Looked at before `ended`: without a filter nothing fails, the wait above simply runs
        // out, and the test should be skipped rather than reported as broken.
        if (!filtered)
            GTEST_SKIP() << "this kernel takes no seccomp filter";
        ASSERT_TRUE(ended) << "the runner reported no failure";
        // Just the last report is compared, since others may come before the failure, depending on
        // how far the runner got.
        EXPECT_EQ(reports.items().back(), (std::pair<v1::JobState, std::string>(v1::FAILED, c.detail)));
        for (int i = 0; i < 1000 && lease->releases.load() == 0; ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(lease->releases.load(), 1) << "the channel is given back";
        EXPECT_TRUE(channel->sinks().empty());
        r->stop("cancelled");
    }
}

TEST_F(DecodeRunnerTest, ChannelLeavingItsCaptureDegradesTheJobUntilItComesBack) {
    auto r = runner(scriptDecoder(dir.path(), "aprs", "exec cat >/dev/null"));
    r->start();
    ASSERT_TRUE(reports.waitForDetail("decoding with aprs: no records yet"));
    channel->setState(engine::ChannelState::outOfCapture);
    EXPECT_TRUE(reports.waitFor([](v1::JobState state, const std::string& detail) {
        return state == v1::DEGRADED &&
               detail == "the capture moved away from 144.390 MHz; waiting for it to come back";
    }));
    // The RUNNING text after the return is the same as the one already recorded, so waiting for
    // the text would succeed at once. Counting the reports and waiting for one more proves that a
    // new one came.
    const std::size_t away = reports.items().size();
    channel->setState(engine::ChannelState::active);
    EXPECT_TRUE(reports.waitForMore(away));
    EXPECT_EQ(reports.items().back(),
              std::make_pair(v1::RUNNING, std::string("decoding with aprs: no records yet")));
}

TEST_F(DecodeRunnerTest, DescriptorFollowsTheChannelsModeAndWidth) {
    struct Case {
        engine::DemodMode mode;
        std::uint32_t bandwidthHz;
        std::uint32_t deviation;
    };
    // Narrow FM gives a deviation that grows with the width and then stays level: 12.5 kHz gives
    // 2.5 kHz, 25 kHz gives 5 kHz, and so does 50 kHz. AM has no frequency deviation and gives 0.
    for (const Case c :
         {Case{engine::DemodMode::nfm, 12'500, 2'500}, Case{engine::DemodMode::nfm, 25'000, 5'000},
          Case{engine::DemodMode::nfm, 50'000, 5'000}, Case{engine::DemodMode::wfm, 200'000, 75'000},
          Case{engine::DemodMode::am, 10'000, 0}}) {
        engine::ChannelConfig settings;
        settings.mode = c.mode;
        settings.bandwidthHz = c.bandwidthHz;
        // The settings go in before the runner is made, so the descriptor sees them. The runner is
        // not started here; descriptor() has to work without that.
        channel->update(settings);
        auto r = runner(scriptDecoder(dir.path(), "d", "exit 0"),
                        [](DecodeRunner::Config& config) { config.tap = engine::AudioTap::demod; });
        const v1::StreamDescriptor d = r->descriptor();
        EXPECT_EQ(d.audio().full_scale_deviation_hz(), c.deviation) << c.bandwidthHz;
        EXPECT_EQ(d.audio().sample_rate(), 48'000u);
        EXPECT_EQ(d.audio().format(), v1::F32);
        EXPECT_EQ(d.audio().tap(), v1::TAP_DEMOD);
        EXPECT_EQ(d.kind(), v1::AUDIO);
        EXPECT_EQ(d.policy(), v1::GAP_MARKED);
        // Centre and span come from the config's frequency and capture rate, not from the
        // channel's bandwidth, which changes from case to case.
        EXPECT_EQ(d.center_hz(), 144'390'000u);
        EXPECT_EQ(d.span_hz(), 240'000u);
        EXPECT_TRUE(d.grpc());
        EXPECT_EQ(d.stream_id(), r->streamID());
        EXPECT_EQ(d.stream_id().rfind("plug_", 0), 0u);
    }
}

} // namespace
} // namespace corvane::server

namespace corvane::server {
namespace {

// Takes the two fields the predicate below looks at; without a second argument the record carries
// no id chosen by the plug-in.
v1::DecodeRecord heard(const std::string& device, const std::string& pluginRecordID = "") {
    v1::DecodeRecord record;
    record.set_device_id(device);
    record.set_record_id(pluginRecordID);
    record.set_kind("status");
    return record;
}

TEST_F(DecodeRunnerTest, OnlyRecordsThePredicatePassesAreNumberedPublishedStoredAndAnnounced) {
    // What the plug-in writes: a record with usage, a station the predicate refuses, one the
    // plug-in named itself, and a last one.
    v1::DecodeRecord spoken = heard("N0CALL");
    // The plug-in fills in a feature, job and conversation that are not its own to state. The
    // checks at the end expect the daemon to replace or clear these and keep the measured audio
    // seconds.
    spoken.mutable_usage()->set_feature("chat");
    spoken.mutable_usage()->set_job_id("job_other");
    spoken.mutable_usage()->set_conversation_id("conv_x");
    spoken.mutable_usage()->set_audio_seconds(2.5);
    const std::string frames = dir.path() + "/frames";
    {
        // The inner scope closes the file, and so flushes it, before the script can read it.
        std::ofstream out(frames, std::ios::binary);
        for (const auto& record : {spoken, heard("K1ABC"), heard("N0CALL", "mine"), heard("N0CALL")})
            out << delimitedBytes(record);
    }
    // After writing the frames the script stays alive on `cat`. If it exited, a restart would send
    // the same four records again and upset the counts.
    const auto installed = scriptDecoder(dir.path(), "picky", "cat " + frames + "\nexec cat >/dev/null", "openai");

    RecordStore store(dir.path() + "/store", 1 << 30, 0);
    v1::DecodeConfig decode;
    decode.set_decoder("picky");
    decode.set_keep(true);
    auto writer = store.open(jobID, decode, installed.manifest, channel->captureID(), std::nullopt);
    auto log = std::make_shared<testing::DeliveryLog>();
    v1::NotifyTarget target;
    target.set_webhook("http://127.0.0.1:9/in");
    auto notifier =
        std::make_shared<Notifier>(jobID.string(), target, std::make_unique<testing::FakeNotificationDelivery>(log));

    // Both clauses must hold. Of the four records, the second fails on its device and the third on
    // its id "mine", so the first and the last pass.
    v1::Predicate predicate;
    auto* test = predicate.add_all()->mutable_field();
    test->set_field("device_id");
    test->set_op(v1::PRED_EQ);
    test->add_values()->set_text("N0CALL");
    // A clause on record_id sees what the plug-in wrote (mostly nothing), not the id the daemon gives.
    auto* named = predicate.add_all()->mutable_field();
    named->set_field("record_id");
    named->set_op(v1::PRED_NOT_IN);
    named->add_values()->set_text("mine");

    auto r = runner(installed, [&](DecodeRunner::Config& config) {
        config.credentials = std::make_shared<KeyStore>();
        config.predicate = predicate;
        config.writer = writer;
        config.notifier = notifier;
        // Numbering goes on from what the writer already holds; this store is new, so the count is
        // 0 and the first record gets 1.
        config.seq = writer->count();
    });
    r->start();
    ASSERT_TRUE(reports.waitForDetail("decoding with picky: 1 record, last just now"));
    // Sink and notifier are reached separately, so each is waited for before the stop; the report
    // above covers just the first record.
    ASSERT_TRUE(log->waitForCalls(2));
    for (int i = 0; i < 200 && sink->records().size() < 2; ++i)
        std::this_thread::sleep_for(5ms);
    r->stop("cancelled");

    const auto published = sink->records();
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[0].seq(), 1u);
    // The last record written gets 2, not 4: a record the predicate refuses uses up no number.
    EXPECT_EQ(published[1].seq(), 2u);
    EXPECT_EQ(r->liveness().records, 2u);
    const v1::UsageReport& usage = published[0].usage();
    EXPECT_EQ(usage.feature(), "speech");
    EXPECT_EQ(usage.job_id(), jobID.string());
    EXPECT_EQ(usage.conversation_id(), "");
    EXPECT_EQ(usage.provider(), "openai");
    EXPECT_EQ(usage.audio_seconds(), 2.5);

    // The same complete records are in the files (one time for both: file order), and announced in order.
    const auto page = store.query(v1::RecordQuery());
    ASSERT_EQ(page.records_size(), 2);
    // Comparing the serialized bytes covers the whole record, including its id, number and time,
    // so the store must receive it after the daemon has completed it.
    EXPECT_EQ(page.records(0).SerializeAsString(), published[0].SerializeAsString());
    EXPECT_EQ(page.records(1).SerializeAsString(), published[1].SerializeAsString());
    EXPECT_EQ(writer->count(), 2u);
    EXPECT_EQ(log->recordIds(), (std::vector<std::string>{published[0].record_id(), published[1].record_id()}));
}

} // namespace
} // namespace corvane::server
