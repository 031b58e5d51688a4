#include "CorvaneServer/Decoders/IQDecodeRunner.hpp"

#include <signal.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Decoders/DecoderRegistry.hpp"
#include "CorvaneServer/Decoders/tests/DecodeTestSupport.hpp"
#include "CorvaneServer/Decoders/tests/IQTestSupport.hpp"
#include "TempDir.hpp"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using testing::CollectingSink;
using testing::Reports;
using testing::scriptDecoder;

using testing::FakeCapture;
using testing::FakeIQLease;
using testing::kCenter;
using testing::kRate;

// Three framed records of protocol "x", written at once.
constexpr const char* kThreeRecords = R"(printf '\003\022\001x\003\022\001x\003\022\001x')";

using testing::iqDecoder;

bool processGone(const std::string& pidFile) {
    std::ifstream in(pidFile);
    pid_t pid = 0;
    if (!(in >> pid) || pid <= 0)
        return true;
    for (int i = 0; i < 300; ++i) {
        if (::kill(pid, 0) != 0)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class IQDecodeRunnerTest : public ::testing::Test {
protected:
    std::shared_ptr<IQDecodeRunner> runner(const DecoderRegistry::Installed& installed,
                                           std::function<void(IQDecodeRunner::Config&)> adjust = {}) {
        IQDecodeRunner::Config config;
        config.jobID = jobID;
        config.installed = iqDecoder(installed);
        config.lease = lease;
        config.sink = sink;
        config.onStatus = reports.callback();
        if (adjust)
            adjust(config);
        made = IQDecodeRunner::create(std::move(config));
        return made;
    }
    void TearDown() override {
        if (made)
            made->stop("cancelled");
    }
    // Until the runner's tap is on the capture.
    bool tapped() {
        for (int i = 0; i < 500 && capture->taps() == 0; ++i)
            std::this_thread::sleep_for(10ms);
        return capture->taps() == 1;
    }

    const engine::JobID jobID;
    corvane::testing::TempDir dir{"corv-iqdecode"};
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    std::shared_ptr<FakeIQLease> lease = std::make_shared<FakeIQLease>(capture);
    std::shared_ptr<CollectingSink> sink = std::make_shared<CollectingSink>();
    Reports reports;
    std::shared_ptr<IQDecodeRunner> made;
};

TEST_F(IQDecodeRunnerTest, EveryExitRestartsAfterAGrowingBackOff) {
    auto r = runner(scriptDecoder(dir.path(), "quits", "exit 1"), [](IQDecodeRunner::Config& config) {
        config.sleeper = [](std::chrono::steady_clock::duration, std::stop_token) {};
    });
    r->start();
    ASSERT_TRUE(reports.waitForDetail("the decoder exited (status 1); restarting in 4 s (restart 3)", 30s));
    r->stop("cancelled");
    std::vector<std::pair<v1::JobState, std::string>> items = reports.items();
    ASSERT_GE(items.size(), 6u);
    items.resize(6);
    const std::vector<std::pair<v1::JobState, std::string>> expected = {
        {v1::RUNNING, "decoding with quits: no records yet"},
        {v1::DEGRADED, "the decoder exited (status 1); restarting in 1 s (restart 1)"},
        {v1::RUNNING, "decoding with quits: no records yet"},
        {v1::RUNNING, "decoding with quits: no records yet"},
        {v1::DEGRADED, "the decoder exited (status 1); restarting in 2 s (restart 2)"},
        {v1::RUNNING, "decoding with quits: no records yet"},
    };
    EXPECT_EQ(items, expected);
    EXPECT_EQ(lease->releases.load(), 1);
    EXPECT_EQ(capture->taps(), 0u);
}

TEST_F(IQDecodeRunnerTest, AKeyWithNoCredentialStoreFailsWithoutARestart) {
    auto r = runner(scriptDecoder(dir.path(), "keyed", "exec cat >/dev/null", "openai"));
    r->start();
    ASSERT_TRUE(reports.waitFor([](v1::JobState state, const std::string&) { return state == v1::FAILED; }));
    std::this_thread::sleep_for(300ms);
    const std::vector<std::pair<v1::JobState, std::string>> expected = {
        {v1::FAILED, "no openai key is set; add one with corv ai add openai"}};
    EXPECT_EQ(reports.items(), expected);
    for (int i = 0; i < 300 && lease->releases.load() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(lease->releases.load(), 1);
    r->stop("cancelled");
    EXPECT_EQ(lease->releases.load(), 1);
    EXPECT_EQ(capture->taps(), 0u);
}

TEST_F(IQDecodeRunnerTest, ARejectedKeyEndsTheJobWithoutARestart) {
    struct Case {
        const char* what;
        std::vector<std::string> said; // its standard-error lines before it exits 77
        std::string provider;
        bool credentials;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"the provider's words, without the key", {"127.0.0.1 rejected the key sk-live-123 (401)"}, "openai", true,
         "CREDENTIAL_REJECTED: openai refused the key: 127.0.0.1 rejected the key [key] (401); paste a working "
         "key with corv ai add openai"},
        {"no words", {}, "openai", true,
         "CREDENTIAL_REJECTED: openai refused the key: no reason given; paste a working key with corv ai add "
         "openai"},
        {"only the last line counts", {"first line", "then the key was refused"}, "openai", true,
         "CREDENTIAL_REJECTED: openai refused the key: then the key was refused; paste a working key with corv "
         "ai add openai"},
        {"a decoder naming no provider", {"bad key"}, "", false,
         "CREDENTIAL_REJECTED: keyless refused the key: bad key; paste a working key with corv ai add keyless"},
        {"no key to hand over", {}, "openai", false,
         "CREDENTIAL_MISSING: no openai key is set; add one with corv ai add openai"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        capture = std::make_shared<FakeCapture>();
        lease = std::make_shared<FakeIQLease>(capture);
        reports.clear();
        testing::Failures failures;
        const std::string runs = dir.path() + "/runs";
        std::remove(runs.c_str());
        std::string body = "echo run >> " + runs + "\n";
        for (const std::string& line : c.said)
            body += "echo '" + line + "' >&2\n";
        body += "exit 77";
        auto r = runner(scriptDecoder(dir.path(), c.provider.empty() ? "keyless" : "keyed", body, c.provider),
                        [&](IQDecodeRunner::Config& config) {
                            config.onFailure = failures.callback();
                            if (c.credentials)
                                config.credentials = std::make_shared<testing::KeyStore>();
                            // A restart would come at once.
                            config.sleeper = [](std::chrono::steady_clock::duration, std::stop_token) {};
                        });
        r->start();
        for (int i = 0; i < 500 && lease->releases.load() == 0; ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(lease->releases.load(), 1);
        EXPECT_EQ(failures.items(), std::vector<std::string>{c.failure});
        for (const auto& [state, detail] : reports.items()) {
            EXPECT_NE(state, v1::DEGRADED) << detail;
            EXPECT_EQ(detail.find("sk-live-123"), std::string::npos) << detail;
        }
        std::ifstream in(runs);
        std::string line;
        int started = 0;
        while (std::getline(in, line))
            ++started;
        EXPECT_EQ(started, c.credentials || c.provider.empty() ? 1 : 0);
        r->stop("cancelled");
        EXPECT_EQ(lease->releases.load(), 1);
        EXPECT_EQ(capture->taps(), 0u);
    }
}

TEST_F(IQDecodeRunnerTest, RecordsWrittenJustBeforeAnExitAreAllEmitted) {
    auto r = runner(scriptDecoder(dir.path(), "burst", std::string(kThreeRecords) + "\nexit 0"),
                    [](IQDecodeRunner::Config& config) {
                        config.seq = 4;
                        config.sleeper = [](std::chrono::steady_clock::duration, std::stop_token) {};
                    });
    r->start();
    ASSERT_TRUE(reports.waitForDetail("the decoder exited (status 0); restarting in 4 s (restart 3)", 30s));
    // Counted at the third exit report: the records of the three runs before it.
    std::size_t exits = 0;
    std::size_t before = 0;
    for (const auto& [state, detail] : reports.items()) {
        if (state == v1::DEGRADED && ++exits == 3)
            break;
    }
    before = sink->records().size();
    r->stop("cancelled");
    EXPECT_GE(before, 9u);
    const auto records = sink->records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].seq(), 5 + i);
        EXPECT_EQ(records[i].protocol(), "x");
        EXPECT_EQ(records[i].job_id(), jobID.string());
        EXPECT_EQ(records[i].channel_id(), "");
        EXPECT_EQ(records[i].time().capture_id(), capture->id().string());
        EXPECT_TRUE(std::isnan(records[i].rssi_dbfs()));
        EXPECT_TRUE(std::isnan(records[i].snr_db()));
    }
}

TEST_F(IQDecodeRunnerTest, AStopLeavesNoPlugInRunning) {
    struct Case {
        std::string name;
        std::string body;
        std::string waitFor; // a report before the stop, "" for at once
    };
    const std::vector<Case> cases = {
        {"starting", "echo $$ > pid\nexec cat >/dev/null", ""},
        {"waiting", "echo $$ > pid\nexit 2", "the decoder exited (status 2); restarting in 1 s (restart 1)"},
        {"running", "echo $$ > pid\nexec cat >/dev/null", "decoding with running: no records yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        lease->releases = 0;
        std::remove((dir.path() + "/pid").c_str());
        auto r = runner(scriptDecoder(dir.path(), c.name, c.body));
        r->start();
        if (!c.waitFor.empty()) {
            ASSERT_TRUE(reports.waitForDetail(c.waitFor));
        }
        r->stop("cancelled");
        const std::size_t said = reports.items().size();
        std::this_thread::sleep_for(1200ms);
        EXPECT_EQ(reports.items().size(), said);
        EXPECT_TRUE(processGone(dir.path() + "/pid"));
        EXPECT_EQ(lease->releases.load(), 1);
        EXPECT_EQ(capture->taps(), 0u);
    }
}

// A process at its thread limit, or out of memory for a thread's state: the run's thread, the drain's
// or the plug-in output's reader cannot start. The job fails in words that say so, the capture is
// untapped and given back, and no plug-in runs (the reader starts once it is launched).
TEST_F(IQDecodeRunnerTest, AThreadThatCannotStartFailsTheJobAndGivesTheCaptureBack) {
    struct Case {
        int refused; // the start, counted from 1
        std::string which;
        testing::Refusal how;
    };
    const Case cases[] = {
        {1, "run", testing::Refusal::threadLimit},
        {2, "drain", testing::Refusal::threadLimit},
        {3, "reader", testing::Refusal::threadLimit},
        {2, "drain", testing::Refusal::outOfMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which + (c.how == testing::Refusal::outOfMemory ? " out of memory" : ""));
        reports.clear();
        lease->releases = 0;
        // The reader's case launches the plug-in, which may have marked the file already.
        const std::string ran = dir.path() + "/ran";
        std::filesystem::remove(ran);
        auto r = runner(scriptDecoder(dir.path(), "iq", "touch '" + ran + "'\nexec cat >/dev/null"),
                        [&](IQDecodeRunner::Config& config) {
                            config.startThread = testing::threadLimitAt(c.refused, c.how);
                        });
        testing::runIntoThreadLimit(*r, reports, lease->releases,
                                    c.which == "reader" ? std::nullopt : std::optional<std::string>(ran));
        EXPECT_EQ(reports.items(), testing::threadLimitReports(c.which, c.how));
        EXPECT_EQ(capture->taps(), 0u);
    }
}

TEST_F(IQDecodeRunnerTest, TheStatisticsDecoderMeasuresTheCapturesBlocks) {
    DecoderRegistry registry({CORVANE_STAGED_DECODERS}, {});
    const auto iqstat = registry.find("iqstat");
    ASSERT_TRUE(iqstat.has_value());
    auto r = runner(*iqstat);
    r->start();
    ASSERT_TRUE(tapped());
    ASSERT_TRUE(reports.waitForDetail("decoding with iqstat: no records yet"));
    // Half a second of samples of power 2 × 0.25² makes a record; the whole blocks go whole.
    for (std::uint64_t i = 0; i < 16 && sink->records().size() < 1; ++i) {
        capture->writeBlock(i * 16'384, 16'384, 0.25F);
        std::this_thread::sleep_for(20ms);
    }
    for (int i = 0; i < 500 && sink->records().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    const auto records = sink->records();
    ASSERT_FALSE(records.empty());
    const auto& record = records.front();
    EXPECT_EQ(record.protocol(), "iqstat");
    EXPECT_EQ(record.time().capture_id(), capture->id().string());
    EXPECT_NEAR(record.fields().at("power_dbfs").number(), 10 * std::log10(0.125), 0.01);
    EXPECT_EQ(record.fields().at("sample_rate").integer(), static_cast<std::int64_t>(kRate));
    EXPECT_EQ(record.fields().at("center_hz").integer(), static_cast<std::int64_t>(kCenter));
    const v1::StreamDescriptor d = r->descriptor();
    EXPECT_EQ(d.kind(), v1::IQ);
    EXPECT_EQ(d.iq().sample_rate(), kRate);
    EXPECT_EQ(d.iq().format(), v1::CF32);
    EXPECT_EQ(d.span_hz(), kRate);
    EXPECT_EQ(d.center_hz(), kCenter);
}

} // namespace
} // namespace corvane::server
