#include <signal.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Decoders/DecodeRunner.hpp"
#include "CorvaneServer/Decoders/DecodeSource.hpp"
#include "CorvaneServer/Decoders/PluginCredentials.hpp"
#include "CorvaneServer/Decoders/PluginFraming.hpp"
#include "CorvaneServer/Decoders/PluginProcess.hpp"
#include "CorvaneServer/Decoders/tests/DecodeTestSupport.hpp"
#include "TempDir.hpp"
#include "TestEnvironment.hpp"
#include "corvane/v1/ai.pb.h"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using testing::CollectingSink;
using testing::Reports;
using testing::scriptDecoder;
using Kind = DecodeRunner::FeedOutcome::Kind;

constexpr std::uint64_t kPerAudio = 5;       // capture samples per audio sample
constexpr std::uint64_t kFrameSamples = 256; // audio samples a frame
const std::string kRecording = "job_01JBZ2Q7R8S9T0V1W2X3Y4Z5A6";
const std::string kCapA = "cap_01J0000000000000000000CAPA";
const std::string kCapB = "cap_01J0000000000000000000CAPB";

// One item of a made-up recording: its part, where it starts and how many frames it holds.
struct ItemPlan {
    std::size_t part = 0;
    std::string capture = kCapA;
    std::uint64_t start = 0;
    std::size_t frames = 1;
    bool unreadable = false;
};

// A recording as the runner sees it, with a log of the items it opened and the gaps it asked for.
class FakeSource final : public DecodeSource {
public:
    FakeSource(std::vector<ItemPlan> items, bool segmented = false)
        : items_(std::move(items)), segmented_(segmented) {}

    const std::string& recordingID() const override { return id_; }
    std::size_t items() const override { return items_.size(); }
    Place place(std::size_t item) const override {
        const ItemPlan& plan = items_.at(item);
        // A part ends where its last item does, and 1,000 samples more.
        std::uint64_t end = 0;
        for (const ItemPlan& other : items_)
            if (other.part == plan.part)
                end = std::max(end, endOf(other) + 1000);
        return {plan.part, plan.capture, end};
    }
    bool segmented() const override { return segmented_; }
    Facts facts() const override { return facts_; }
    std::unique_ptr<Reader> open(std::size_t item, std::optional<std::uint64_t> gapFrom) const override {
        {
            std::lock_guard lock(mutex_);
            opened_.emplace_back(item, gapFrom);
        }
        const ItemPlan& plan = items_.at(item);
        if (plan.unreadable)
            throw engine::EngineError::internalError("part 2: not a WAV file");
        return std::make_unique<PlanReader>(plan, gapFrom);
    }
    std::optional<Location> locate(const corvane::v1::SampleTime& time) const override {
        if (const auto pinned = pinned_.find(time.sample_index()); pinned != pinned_.end())
            return Location{pinned->second, 1, 0, kCapA};
        for (std::size_t j = 0; j < items_.size(); ++j) {
            const ItemPlan& plan = items_[j];
            if ((time.capture_id().empty() || time.capture_id() == plan.capture) &&
                plan.start <= time.sample_index() && time.sample_index() < endOf(plan))
                return Location{j, static_cast<std::int64_t>(plan.part + 1),
                                static_cast<std::uint32_t>(j + 1), plan.capture};
        }
        return std::nullopt;
    }

    std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    // A record at `sample` lies in `item`, whatever the items say.
    void pin(std::uint64_t sample, std::size_t item) { pinned_[sample] = item; }
    void setFacts(Facts facts) { facts_ = std::move(facts); }

    static std::uint64_t endOf(const ItemPlan& plan) {
        return plan.start + plan.frames * kFrameSamples * kPerAudio;
    }

private:
    class PlanReader final : public Reader {
    public:
        PlanReader(ItemPlan plan, std::optional<std::uint64_t> gapFrom)
            : plan_(std::move(plan)), gapFrom_(gapFrom) {}
        std::optional<corvane::v1::Frame> next() override {
            if (done_ >= plan_.frames)
                return std::nullopt;
            corvane::v1::Frame frame;
            frame.mutable_time()->set_capture_id(plan_.capture);
            frame.mutable_time()->set_sample_index(plan_.start + done_ * kFrameSamples * kPerAudio);
            frame.set_payload(std::string(kFrameSamples * 4, '\0'));
            if (done_ == 0 && gapFrom_) {
                frame.mutable_gap()->set_from_sample(*gapFrom_);
                frame.mutable_gap()->set_to_sample(plan_.start);
            }
            ++done_;
            return frame;
        }

    private:
        const ItemPlan plan_;
        const std::optional<std::uint64_t> gapFrom_;
        std::size_t done_ = 0;
    };

    const std::string id_ = kRecording;
    const std::vector<ItemPlan> items_;
    const bool segmented_;
    Facts facts_{144'390'000, 48'000, "nfm", 12'500, 240'000};
    std::map<std::uint64_t, std::size_t> pinned_;
    mutable std::mutex mutex_;
    mutable std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> opened_;
};

// Whole items one after another, each in a part of its own unless `sharedPart`.
std::vector<ItemPlan> itemsOf(std::size_t n, std::size_t frames = 1) {
    std::vector<ItemPlan> out;
    for (std::size_t j = 0; j < n; ++j)
        out.push_back({j, kCapA, j * 100'000, frames});
    return out;
}

// Time that the runner's waits move on: each wait takes a millisecond of real time.
struct VirtualTime {
    std::shared_ptr<std::atomic<std::int64_t>> offset = std::make_shared<std::atomic<std::int64_t>>(0);
    DecodeRunner::Clock clock() const {
        return [offset = offset] {
            return std::chrono::steady_clock::now() + std::chrono::nanoseconds(offset->load());
        };
    }
    DecodeRunner::Sleeper sleeper() const {
        return [offset = offset](std::chrono::steady_clock::duration d, std::stop_token stop) {
            if (!stop.stop_requested())
                std::this_thread::sleep_for(1ms);
            *offset += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
        };
    }
};

class DecodeRunnerSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const auto& entry : corvane::testing::pythonStubsEnvironment()) {
            const auto equals = entry.find('=');
            ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
    }
    void TearDown() override {
        if (made)
            made->stop("cancelled");
    }

    std::shared_ptr<DecodeRunner> runner(const DecoderRegistry::Installed& installed,
                                         std::shared_ptr<const DecodeSource> source,
                                         std::function<void(DecodeRunner::Config&)> adjust = {}) {
        DecodeRunner::Config config;
        config.jobID = jobID;
        config.installed = installed;
        config.source = std::move(source);
        config.sink = sink;
        config.onStatus = reports.callback();
        config.onFailure = [this](const engine::EngineError& error) {
            std::lock_guard lock(failureMutex);
            failures.push_back(error);
        };
        config.clock = time.clock();
        config.sleeper = time.sleeper();
        if (adjust)
            adjust(config);
        made = DecodeRunner::create(std::move(config));
        return made;
    }
    // Framed records at these (capture, sample) times, with these raw bytes, in a file a script cats.
    std::string recordsFile(const std::string& name,
                            const std::vector<std::tuple<std::string, std::uint64_t, std::string>>& records) {
        const std::string path = dir.path() + "/" + name;
        std::ofstream out(path, std::ios::binary);
        for (const auto& [capture, sample, raw] : records) {
            v1::DecodeRecord record;
            record.mutable_time()->set_capture_id(capture);
            record.mutable_time()->set_sample_index(sample);
            record.set_raw(raw);
            out << delimitedBytes(record);
        }
        return path;
    }
    // The end of the job: COMPLETED or FAILED, or the failure handed to onFailure.
    std::string waitForEnd() {
        for (int i = 0; i < 3000; ++i) {
            {
                std::lock_guard lock(failureMutex);
                if (!failures.empty())
                    return std::string(failures.front().what());
            }
            for (const auto& [state, detail] : reports.items())
                if (state == v1::COMPLETED || state == v1::FAILED)
                    return detail;
            std::this_thread::sleep_for(10ms);
        }
        return "no end";
    }
    std::vector<std::string> degraded() const {
        std::vector<std::string> out;
        for (const auto& [state, detail] : reports.items())
            if (state == v1::DEGRADED)
                out.push_back(detail);
        return out;
    }
    std::string uri() const { return "corv://recordings/" + kRecording; }

    const engine::JobID jobID;
    corvane::testing::TempDir dir{"corv-source"};
    std::shared_ptr<CollectingSink> sink = std::make_shared<CollectingSink>();
    Reports reports;
    VirtualTime time;
    std::mutex failureMutex;
    std::vector<engine::EngineError> failures;
    std::shared_ptr<DecodeRunner> made;
};

TEST_F(DecodeRunnerSourceTest, FeedWritesEveryItemAndMarksOnlyAHoleWithinOneCapture) {
    struct Case {
        std::string name;
        std::vector<ItemPlan> items;
        bool segmented;
        std::vector<std::optional<std::uint64_t>> gaps; // asked for, item by item
    };
    const std::vector<Case> cases = {
        {"no items", {}, false, {}},
        {"two parts of one capture",
         {{0, kCapA, 0, 2}, {0, kCapA, 5'000, 1}, {1, kCapA, 20'000, 3}},
         false,
         {std::nullopt, std::nullopt, 5'000 + kFrameSamples * kPerAudio + 1000}},
        {"parts of two captures", {{0, kCapA, 0, 1}, {1, kCapB, 0, 2}}, false, {std::nullopt, std::nullopt}},
        {"segmented", {{0, kCapA, 0, 1}, {1, kCapA, 20'000, 1}}, true, {std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = std::make_shared<FakeSource>(c.items, c.segmented);
        auto r = runner(scriptDecoder(dir.path(), "unused", "exit 0"), source);
        const std::string dump = dir.path() + "/dump.jsonl";
        std::remove(dump.c_str());
        PluginProcess plugin("fake", "/usr/bin/python3", {CORVANE_PLUGFEED, "--as-plugin", "--dump", dump},
                             dir.path());
        plugin.start(r->descriptor(), std::nullopt);
        const DecodeRunner::FeedOutcome fed = r->feed(plugin, r->sourceCursor(), std::stop_token());
        EXPECT_EQ(fed.kind, Kind::all);
        plugin.closeInput();
        ASSERT_TRUE(plugin.child()->exits().pop(10s).has_value());

        std::vector<std::optional<std::uint64_t>> gaps;
        for (const auto& [item, gap] : source->opened())
            gaps.push_back(gap);
        EXPECT_EQ(gaps, c.gaps);
        // Every frame of every item, numbered from 1, in order; nothing for no items.
        std::size_t expected = 0;
        for (const ItemPlan& item : c.items)
            expected += item.frames;
        std::vector<std::string> frames;
        std::ifstream in(dump);
        for (std::string line; std::getline(in, line);)
            if (line.find("\"seq\"") != std::string::npos)
                frames.push_back(line);
        ASSERT_EQ(frames.size(), expected);
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_NE(frames[i].find("\"seq\": " + std::to_string(i + 1) + ","), std::string::npos)
                << frames[i];
        r->stop("cancelled");
    }
}

TEST_F(DecodeRunnerSourceTest, TheRecordingsDescriptorReadsItsModeInAnyCase) {
    struct Case {
        std::string mode;
        std::uint32_t bandwidth;
        std::uint32_t deviation;
    };
    const std::vector<Case> cases = {{"nfm", 12'500, 2'500},
                                     {"NFM", 25'000, 5'000},
                                     {"WFM", 200'000, 75'000},
                                     {"am", 10'000, 0},
                                     {"warble", 12'500, 0}};
    for (const Case& c : cases) {
        const auto source = std::make_shared<FakeSource>(itemsOf(1));
        source->setFacts({162'550'000, 48'000, c.mode, c.bandwidth, 2'400'000});
        const v1::StreamDescriptor d = runner(scriptDecoder(dir.path(), "d", "exit 0"), source)->descriptor();
        EXPECT_EQ(d.audio().full_scale_deviation_hz(), c.deviation) << c.mode;
        EXPECT_EQ(d.kind(), v1::AUDIO);
        EXPECT_EQ(d.audio().sample_rate(), 48'000u);
        EXPECT_EQ(d.audio().format(), v1::F32);
        EXPECT_EQ(d.audio().tap(), v1::TAP_AUDIO);
        EXPECT_EQ(d.center_hz(), 162'550'000u);
        EXPECT_EQ(d.span_hz(), 2'400'000u);
    }
}

TEST_F(DecodeRunnerSourceTest, ACleanExitAfterTheWholeRecordingCompletesWithTheRecordCount) {
    struct Case {
        std::size_t items;
        std::size_t records;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {0, 0, "read corv://recordings/" + kRecording + ": 0 records"},
        {2, 1, "read corv://recordings/" + kRecording + ": 1 record"},
        {3, 3, "read corv://recordings/" + kRecording + ": 3 records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        reports.clear();
        sink = std::make_shared<CollectingSink>();
        std::vector<std::tuple<std::string, std::uint64_t, std::string>> records;
        for (std::size_t i = 0; i < c.records; ++i)
            records.emplace_back("", i * 10, "r" + std::to_string(i));
        const std::string file = recordsFile("records.bin", records);
        auto r = runner(scriptDecoder(dir.path(), "clean", "cat '" + file + "'\ncat >/dev/null"),
                        std::make_shared<FakeSource>(itemsOf(c.items)));
        r->start();
        EXPECT_EQ(waitForEnd(), c.detail);
        EXPECT_TRUE(degraded().empty());
        r->stop("cancelled");
        const auto got = sink->records();
        ASSERT_EQ(got.size(), c.records);
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].seq(), i + 1);
            EXPECT_EQ(got[i].channel_id(), "");
            EXPECT_TRUE(std::isnan(got[i].rssi_dbfs()));
            EXPECT_TRUE(std::isnan(got[i].snr_db()));
            // Located in the first item: its capture, part and over.
            EXPECT_EQ(got[i].time().capture_id(), kCapA);
            EXPECT_EQ(got[i].clip_uri(), "corv://recordings/" + kRecording + "/1");
            EXPECT_EQ(got[i].over(), 1u);
        }
    }
}

TEST_F(DecodeRunnerSourceTest, RecordsRaiseTheCursorToTheirItemAndNeverLowerIt) {
    struct Case {
        bool segmented;
        std::vector<std::size_t> recordItems;
        std::int64_t cursor;
        double allowance;
    };
    const std::vector<Case> cases = {
        {true, {4, 2}, 5, 40},  // after a transmission's record, the next transmission
        {false, {3, 1}, 3, 44}, // a continuous part may still hold more: it stays
        {false, {4}, 4, 42},    // 10 items, the cursor at 4
        {false, {12}, 12, 30},  // past the end: no item left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cursor);
        reports.clear();
        const auto source = std::make_shared<FakeSource>(itemsOf(10), c.segmented);
        std::vector<std::tuple<std::string, std::uint64_t, std::string>> records;
        for (const std::size_t item : c.recordItems) {
            const std::uint64_t at = 7'000'000 + item;
            source->pin(at, item);
            records.emplace_back(kCapA, at, "");
        }
        const std::string file = recordsFile("cursor.bin", records);
        auto r = runner(scriptDecoder(dir.path(), "cursor", "cat '" + file + "'\ncat >/dev/null"), source);
        r->start();
        EXPECT_EQ(waitForEnd().rfind("read ", 0), 0u);
        EXPECT_EQ(r->sourceCursor(), c.cursor);
        EXPECT_EQ(r->exitAllowance(), c.allowance);
        r->stop("cancelled");
    }
}

TEST_F(DecodeRunnerSourceTest, AnEarlyCleanExitRestartsAndFourWithoutProgressFail) {
    struct Case {
        std::string name;
        std::string body;
        std::string provider;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"quiet", "exit 0", "", "nothing on stderr"},
        {"noisy", "echo 'bad request for sk-live-123' >&2\nexit 0", "openai", "bad request for [key]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        failures.clear();
        // Far more than a pipe holds: a plug-in that reads none of it cannot have had it all.
        auto r = runner(scriptDecoder(dir.path(), c.name, c.body, c.provider),
                        std::make_shared<FakeSource>(itemsOf(2, 400)), [](DecodeRunner::Config& config) {
                            config.credentials = std::make_shared<testing::KeyStore>();
                        });
        r->start();
        EXPECT_EQ(waitForEnd(), "DECODER_FAILED: " + c.name + " exited 4 times without decoding " + uri() +
                                    "; last status 0: " + c.text + " (" + c.name + ")");
        const std::vector<std::string> expected = {
            "the decoder exited (status 0); restarting in 1 s (restart 1)",
            "the decoder exited (status 0); restarting in 2 s (restart 2)",
            "the decoder exited (status 0); restarting in 4 s (restart 3)",
        };
        EXPECT_EQ(degraded(), expected);
        r->stop("cancelled");
    }
}

TEST_F(DecodeRunnerSourceTest, ExitsThatDecodeSomethingResetTheCountAndRefusalsNeitherCountNorReset) {
    // Run n decodes a record in item n and exits 1, five times; the sixth reads everything.
    const auto source = std::make_shared<FakeSource>(itemsOf(7));
    std::string script = "n=$(cat count 2>/dev/null || echo 0)\nn=$((n+1))\necho $n > count\n";
    for (int n = 1; n <= 5; ++n) {
        const std::uint64_t at = 9'000'000 + static_cast<std::uint64_t>(n);
        source->pin(at, static_cast<std::size_t>(n));
        script += "[ $n -eq " + std::to_string(n) + " ] && { cat '" +
                  recordsFile("run" + std::to_string(n), {{kCapA, at, "p" + std::to_string(n)}}) +
                  "'; exit 1; }\n";
    }
    script += "cat >/dev/null\n";
    auto r = runner(scriptDecoder(dir.path(), "progress", script), source);
    r->start();
    EXPECT_EQ(waitForEnd(), "read " + uri() + ": 5 records");
    EXPECT_EQ(degraded().size(), 5u);
    r->stop("cancelled");

    // Three plain exits, two refusals, then a fourth plain exit: the refusals in between change nothing.
    reports.clear();
    failures.clear();
    const std::string refusing = "n=$(cat count75 2>/dev/null || echo 0)\nn=$((n+1))\necho $n > count75\n"
                                 "[ $n -eq 4 -o $n -eq 5 ] && { echo 'quota' >&2; exit 75; }\nexit 3";
    auto k = runner(scriptDecoder(dir.path(), "refusing", refusing), std::make_shared<FakeSource>(itemsOf(1)),
                    [](DecodeRunner::Config& config) { config.keep = true; });
    k->start();
    EXPECT_EQ(waitForEnd(), "DECODER_FAILED: refusing exited 4 times without decoding " + uri() +
                                "; last status 3: nothing on stderr (refusing)");
    const std::vector<std::string> expected = {
        "the decoder exited (status 3); restarting in 1 s (restart 1)",
        "the decoder exited (status 3); restarting in 2 s (restart 2)",
        "the decoder exited (status 3); restarting in 4 s (restart 3)",
        "the provider refused: quota; retrying in 8 s (retry 4)",
        "the provider refused: quota; retrying in 16 s (retry 5)",
    };
    EXPECT_EQ(degraded(), expected);
}

TEST_F(DecodeRunnerSourceTest, APlugInThatOutlivesItsInputFailsAfterTheAllowance) {
    auto r = runner(scriptDecoder(dir.path(), "alive", "cat >/dev/null\nexec sleep 100"),
                    std::make_shared<FakeSource>(itemsOf(5)));
    r->start();
    EXPECT_EQ(waitForEnd(),
              "DECODER_FAILED: alive did not exit within 40 s of the end of " + uri() + " (alive)");
    EXPECT_TRUE(degraded().empty());
}

// A process at its thread limit: the feeder of the plug-in's run (after the run's thread and the
// plug-in output's reader) cannot start. The job fails in words that say so, and the plug-in it had
// started is stopped.
TEST_F(DecodeRunnerSourceTest, AFeederThatCannotStartFailsTheJobAndStopsItsPlugIn) {
    const std::string pid = dir.path() + "/pid";
    auto r = runner(scriptDecoder(dir.path(), "fed", "echo $$ >'" + pid + "'\nexec cat >/dev/null"),
                    std::make_shared<FakeSource>(itemsOf(2)),
                    [](DecodeRunner::Config& config) { config.startThread = testing::threadLimitAt(3); });
    r->start();
    EXPECT_EQ(waitForEnd(), testing::threadLimitReports("feeder").front().second);
    ASSERT_TRUE(std::filesystem::exists(pid)) << "the plug-in was started";
    std::ifstream in(pid);
    pid_t started = 0;
    in >> started;
    ASSERT_GT(started, 0);
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = ::kill(started, 0) != 0;
        if (!gone)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << "the plug-in still runs";
    r->stop("cancelled");
    std::vector<std::pair<v1::JobState, std::string>> ends;
    for (const auto& item : reports.items())
        if (item.first == v1::FAILED || item.first == v1::COMPLETED)
            ends.push_back(item);
    EXPECT_EQ(ends.size(), 1u) << "the job ends once";
    std::lock_guard lock(failureMutex);
    EXPECT_TRUE(failures.empty());
}

TEST_F(DecodeRunnerSourceTest, AnUnreadableItemFailsTheJob) {
    auto r = runner(
        scriptDecoder(dir.path(), "reader", "exec cat >/dev/null"),
        std::make_shared<FakeSource>(std::vector<ItemPlan>{{0, kCapA, 0, 1}, {1, kCapA, 9'000, 1, true}}));
    r->start();
    EXPECT_EQ(waitForEnd(),
              "FAILED_PRECONDITION: " + uri() + " could not be read: part 2: not a WAV file (" + uri() + ")");
}

TEST_F(DecodeRunnerSourceTest, ACancelWhileTheFeederWaitsForTheExitReportsNothing) {
    const std::string fed = dir.path() + "/fed";
    // Real time: the wait must still be on when the cancel comes.
    auto r =
        runner(scriptDecoder(dir.path(), "lingers", "cat >/dev/null\ntouch '" + fed + "'\nexec sleep 100"),
               std::make_shared<FakeSource>(itemsOf(2)), [](DecodeRunner::Config& config) {
                   config.clock = {};
                   config.sleeper = {};
               });
    r->start();
    for (int i = 0; i < 1000 && !std::ifstream(fed); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::ifstream(fed).good());
    r->stop("cancelled");
    for (const auto& [state, detail] : reports.items())
        EXPECT_TRUE(state == v1::RUNNING) << detail;
    EXPECT_TRUE(failures.empty());
}

TEST_F(DecodeRunnerSourceTest, AnItemFedAgainAfterARestartDoesNotEmitItsRecordsTwice) {
    // The first run decodes A in item 0 and B in item 1 and dies; the second is fed from item 1 and
    // decodes B again, then C beside it and D in item 2.
    const auto source = std::make_shared<FakeSource>(itemsOf(3));
    const std::uint64_t item1 = 100'000;
    const std::string first = recordsFile("first", {{kCapA, 10, "A"}, {kCapA, item1 + 10, "B"}});
    const std::string second = recordsFile(
        "second",
        {{kCapA, item1 + 10, "B"}, {kCapA, item1 + 10, "C"}, {kCapA, 200'010, "D"}, {kCapA, 200'010, "D"}});
    auto r = runner(scriptDecoder(dir.path(), "twice",
                                  "if [ -e ran ]; then cat '" + second +
                                      "'; cat >/dev/null; exit 0; fi\n"
                                      "touch ran\ncat '" +
                                      first + "'\nexit 1"),
                    source);
    r->start();
    EXPECT_EQ(waitForEnd(), "read " + uri() + ": 5 records");
    std::vector<std::string> raws;
    std::vector<std::uint64_t> seqs;
    for (const auto& record : sink->records()) {
        raws.push_back(record.raw());
        seqs.push_back(record.seq());
    }
    // A pair seen twice within one run is two records; only the second run's repeat of B goes.
    EXPECT_EQ(raws, (std::vector<std::string>{"A", "B", "C", "D", "D"}));
    EXPECT_EQ(seqs, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
    // The second run began at item 1, where the newest record then lay.
    ASSERT_GE(source->opened().size(), 2u);
    EXPECT_EQ(source->opened()[source->opened().size() - 2].first, 1u);
}

} // namespace
} // namespace corvane::server
