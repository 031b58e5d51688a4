/*
 * Drives four feeds, for spectrum rows, capture levels, channel telemetry and audio levels,
 * against fake streams and a main queue the test turns by hand. A follow call opens a stream on
 * the call pool, and its answer is posted to the main queue. What a test then pushes into the
 * stream reaches the feed only when that queue runs, and shows up as fields, change bits,
 * callbacks and log lines. Time comes from the queue too, so waits pass only through advance. The
 * feeds share one rule: a stream that failed is not opened again just because the same target is
 * followed.
 */
#include "Feeds/LiveFeeds.hpp"
#include "SessionHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::FakeFeedStreams;
using testing::ManualMainQueue;
using testing::RecordingLogger;
using Kind = FakeFeedStreams::Kind;

// The feeds on a manual main queue, their subscribes answered by the fake on the call pool.
struct FeedsTest : ::testing::Test {
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<CallPool> calls = std::make_shared<CallPool>(2);
    std::shared_ptr<RecordingLogger> log = std::make_shared<RecordingLogger>();
    std::shared_ptr<FakeFeedStreams> streams = std::make_shared<FakeFeedStreams>();
    std::shared_ptr<DaemonConnection> connection = testing::unreachedConnection();

    FeedsTest() { testing::ensureApplication(); }
    // Release comes before stop: an open still held by the fake would keep a pool thread busy, and
    // stop would wait for it up to its 5 s limit.
    ~FeedsTest() override {
        streams->release();
        calls->stop(std::chrono::seconds(5));
    }

    FeedServices services() {
        // The clock captures its own pointer to the queue instead of this, so it stays valid for
        // as long as a feed keeps it.
        const auto q = queue;
        // The feeds read the queue's time and not the system's, so a test can let exactly 999 ms
        // pass with advance.
        return {queue, calls, log, [q] { return std::chrono::steady_clock::time_point(q->now()); }, streams};
    }
    // Until the fake has answered n opens of a kind and the answers are handled.
    void opened(Kind kind, size_t n) {
        // Waits in two steps, because the fake counts an open before its answer has been handled
        // on the main queue. The ASSERTs return from this helper only, not from the test that
        // called it.
        ASSERT_TRUE(queue->runUntil([&] { return streams->count(kind) >= n; }));
        queue->runQueued();
        // The answer is posted after the open returns: wait for the descriptor's log or the drain hook.
        ASSERT_TRUE(queue->runUntil([&] { return answered_(kind, n); }));
    }
    // Tells when the n-th answer has been handled. The default is satisfied at once; a fixture
    // that can see its feed's state replaces it.
    std::function<bool(Kind, size_t)> answered_ = [](Kind, size_t) { return true; };

    std::vector<std::string> feedLines() const { return log->linesOf("feed"); }
};

v1::Capture capture(const std::string& id, uint64_t rate) {
    v1::Capture c;
    c.set_capture_id(id);
    c.set_sample_rate(rate);
    c.set_center_hz(446'000'000);
    return c;
}

// A row with a flat level. The sample index moves on by 80,000 for each row, which is 2,400,000
// samples a second at 30 rows a second, so row 5 starts at sample 400,000.
FFTRow row(uint64_t seq, size_t bins = 16, float level = -95) {
    FFTRow r;
    r.seq = seq;
    r.time.set_capture_id("cap_1");
    r.time.set_sample_index(seq * 80'000);
    r.levelsDB.assign(bins, level);
    return r;
}

// Looks for an exact line anywhere in the log, for tests where other lines may come before or
// after it.
bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// --- Spectrum ---

struct SpectrumFeedTest : FeedsTest {
    SpectrumFeed feed{services()};
    std::vector<unsigned> changes;

    SpectrumFeedTest() {
        // Keeps each announcement's bit mask as its own entry, so tests can check how often the
        // feed announced as well as what.
        QObject::connect(&feed, &SpectrumFeed::changed, [this](unsigned c) { changes.push_back(c); });
        // Looks only at whether a descriptor is present, not at which open it came from. A test
        // that waits for a second answer therefore has to reset feed.descriptor first, or the old
        // one would satisfy the wait at once.
        answered_ = [this](Kind, size_t) { return feed.descriptor.has_value(); };
    }
    // Joins the masks of all announcements so far, for checks where it does not matter which one
    // carried a bit.
    unsigned all() const {
        unsigned out = 0;
        for (unsigned c : changes) {
            out |= c;
        }
        return out;
    }
};

TEST_F(SpectrumFeedTest, SubscribesWithTheFixedRequestAndLogsTheAnswer) {
    feed.follow(capture("cap_1", 2'400'000), connection);
    EXPECT_TRUE(feed.streamHeld());
    // Set by follow itself: no answer has been handled yet, since the queue has not run.
    EXPECT_EQ(feed.subscribedCapture, "cap_1");
    opened(Kind::captureFft, 1);
    const auto o = streams->last(Kind::captureFft);
    EXPECT_EQ(o.source, "cap_1");
    EXPECT_EQ(o.bins, 2048u);
    EXPECT_EQ(o.rowsPerSecond, 30.0);
    EXPECT_EQ(o.format, v1::DB_U8);
    EXPECT_EQ(o.accumulation, v1::ROW_SNAPSHOT);
    EXPECT_EQ(o.policy, v1::LATEST_WINS);
    // The number of rows that may wait in the stream. The drain test below counts on this 8 when
    // it overfills the stream.
    EXPECT_EQ(o.buffer, 8u);
    EXPECT_EQ(feedLines(), std::vector<std::string>{"fft strm_1: 2048 bins, 30.0 rows/s, DB_U8, centre 446000000 "
                                                    "span 2400000"});
    EXPECT_TRUE(all() & SpectrumFeed::descriptorChanged);
}

TEST_F(SpectrumFeedTest, OneDrainIngestsEveryWaitingRowThenAnnouncesOnce) {
    feed.follow(capture("cap_1", 2'400'000), connection);
    opened(Kind::captureFft, 1);
    const auto o = streams->last(Kind::captureFft);
    changes.clear();
    for (uint64_t i = 1; i <= 5; ++i) {
        o.rows->push(row(i));
    }
    queue->runQueued();
    EXPECT_EQ(feed.rows, 5);
    EXPECT_EQ(feed.waterfall.count, 5);
    EXPECT_EQ(feed.waterfall.newestSeq, 5u);
    // Five rows waited and were taken in by one run of the queue, so rowsChanged may appear in one
    // announcement only, not in five.
    ASSERT_EQ(std::count_if(changes.begin(), changes.end(),
                            [](unsigned c) { return (c & SpectrumFeed::rowsChanged) != 0; }),
              1);
    // The ninth row waiting evicts the oldest: the feed takes the newest 8.
    for (uint64_t i = 6; i <= 17; ++i) {
        o.rows->push(row(i));
    }
    queue->runQueued();
    // Rows 6 to 17 are twelve, of which the stream keeps the newest eight, 10 to 17. With the five
    // from before that makes 13; the four evicted rows are not counted.
    EXPECT_EQ(feed.rows, 13);
    EXPECT_EQ(feed.waterfall.newestSeq, 17u);
    for (uint64_t i = 18; i <= 24; ++i) {
        o.rows->push(row(i));
    }
    // The stream ends while rows 18 to 24 are still waiting. They have to be taken in before the
    // end is handled, which gives the 20 in the log: 13 + 7.
    o.rows->finish(std::nullopt);
    queue->runQueued();
    EXPECT_EQ(feedLines().back(), "fft stream ended after 20 rows");
    EXPECT_FALSE(feed.error);
    // Ended, not retried while the capture and rate stay.
    feed.follow(capture("cap_1", 2'400'000), connection);
    queue->runQueued();
    EXPECT_EQ(streams->count(Kind::captureFft), 1u);
}

TEST_F(SpectrumFeedTest, AFailureIsKeptUntilAFreshSubscriptionAnswers) {
    feed.follow(capture("cap_1", 2'400'000), connection);
    opened(Kind::captureFft, 1);
    streams->last(Kind::captureFft).rows->finish(CorvaneError(CorvaneError::unavailable, "Socket closed"));
    queue->runQueued();
    ASSERT_TRUE(feed.error);
    EXPECT_EQ(feedLines().back(), "fft stream failed: Socket closed [UNAVAILABLE]");
    EXPECT_TRUE(all() & SpectrumFeed::errorChanged);
    feed.follow(capture("cap_1", 2'400'000), connection);
    queue->runQueued();
    // Following the same capture at the same rate after a failure opens nothing, so repeated
    // follow calls cannot turn into a retry loop against a daemon that is down.
    EXPECT_EQ(streams->count(Kind::captureFft), 1u);
    EXPECT_TRUE(feed.error);

    // The daemon came back: the capture is held again and its stream answers.
    feed.follow(std::nullopt, connection);
    EXPECT_FALSE(feed.streamHeld());
    // Letting go of the capture drops the stream but not the error; only an answer to a new
    // subscription clears it.
    EXPECT_TRUE(feed.error);
    // Clears the first stream's descriptor, so that opened waits for the second answer.
    feed.descriptor.reset();
    feed.follow(capture("cap_1", 2'400'000), connection);
    opened(Kind::captureFft, 2);
    EXPECT_FALSE(feed.error);
}

TEST_F(SpectrumFeedTest, ARefusedSubscribeIsAFailureToo) {
    // Here the open itself fails, so no stream ever exists. The test waits for the error and not
    // through opened, which waits for a descriptor that a refusal never brings.
    streams->refuseNext(CorvaneError(CorvaneError::notFound, "no capture cap_9"));
    feed.follow(capture("cap_9", 2'400'000), connection);
    ASSERT_TRUE(queue->runUntil([&] { return feed.error.has_value(); }));
    EXPECT_EQ(feedLines().back(), "fft stream failed: no capture cap_9 [NOT_FOUND]");
    EXPECT_FALSE(feed.descriptor);
}

TEST_F(SpectrumFeedTest, ASlowAnswerAfterStopChangesNothing) {
    // Keeps the open from returning, so that stop reaches the feed while the subscribe is still
    // under way.
    streams->hold();
    feed.follow(capture("cap_1", 2'400'000), connection);
    feed.stop();
    changes.clear();
    streams->release();
    ASSERT_TRUE(queue->runUntil([&] { return streams->count(Kind::captureFft) == 1; }));
    // The pool's threads end once the open has posted its answer; the main thread then drops it
    // and ends its stream.
    ASSERT_TRUE(calls->stop(std::chrono::seconds(10)));
    const auto o = streams->last(Kind::captureFft);
    // The answer has been posted but the main queue has not run, so the stream is still open.
    // Running the queue is what drops the late answer and ends the stream; without that step the
    // stream would stay open with no reader.
    EXPECT_FALSE(o.rows->ended());
    queue->runQueued();
    EXPECT_TRUE(o.rows->ended());
    o.rows->push(row(1));
    queue->runQueued();
    EXPECT_FALSE(feed.descriptor);
    EXPECT_EQ(feed.rows, 0);
    EXPECT_TRUE(feed.latest.empty());
    EXPECT_TRUE(feedLines().empty());
    // The list was cleared after stop, so an announcement of any kind caused by the late answer
    // would show up here.
    EXPECT_TRUE(changes.empty());
}

TEST_F(SpectrumFeedTest, ANewRateRestartsAndRowsCountAfresh) {
    feed.follow(capture("cap_1", 2'400'000), connection);
    opened(Kind::captureFft, 1);
    const auto first = streams->last(Kind::captureFft);
    first.rows->push(row(1));
    queue->runQueued();
    ASSERT_EQ(feed.rows, 1);
    feed.descriptor.reset();
    feed.follow(capture("cap_1", 3'200'000), connection);
    // The count starts again inside follow, before the new stream has answered.
    EXPECT_EQ(feed.rows, 0);
    EXPECT_EQ(feed.subscribedRate, 3'200'000u);
    opened(Kind::captureFft, 2);
    // The old stream is let go: a row it still delivers never reaches the feed, and the pool ends it.
    first.rows->push(row(2, 32, -40));
    queue->runQueued();
    EXPECT_EQ(feed.rows, 0);
    // The new rate resets the row count but not the picture: the waterfall still holds the one row
    // of the first stream. The late row has 32 bins, so if it had come through, latest would not
    // have kept its 16.
    EXPECT_EQ(feed.waterfall.count, 1);
    EXPECT_EQ(feed.latest.size(), 16u);
    // Ending the old stream is work for the pool, so the pool has to finish before the test can
    // look for the result.
    ASSERT_TRUE(calls->stop(std::chrono::seconds(10)));
    EXPECT_TRUE(first.rows->ended());
}

// --- Capture level ---

v1::TelemetryMsg levelAt(uint64_t sample, uint64_t clipped) {
    v1::TelemetryMsg m;
    m.mutable_time()->set_capture_id("cap_1");
    m.mutable_time()->set_sample_index(sample);
    m.mutable_capture_level()->set_capture_id("cap_1");
    m.mutable_capture_level()->set_clipped_samples(clipped);
    m.mutable_capture_level()->set_total_samples(24'000);
    return m;
}

TEST_F(FeedsTest, CaptureLevelsCallBackAndAnnounceOnlyWhatDiffers) {
    CaptureLevelFeed feed{services()};
    std::vector<unsigned> changes;
    QObject::connect(&feed, &CaptureLevelFeed::changed, [&](unsigned c) { changes.push_back(c); });
    int called = 0;
    feed.onLevel = [&] { ++called; };
    feed.follow("cap_1", connection);
    ASSERT_TRUE(queue->runUntil([&] { return streams->count(Kind::telemetry) == 1; }));
    const auto o = streams->last(Kind::telemetry);
    EXPECT_EQ(o.subscription.capture_id(), "cap_1");
    ASSERT_EQ(o.subscription.types_size(), 1);
    EXPECT_EQ(o.subscription.types(0), v1::CAPTURE_LEVEL);
    EXPECT_EQ(o.buffer, 64u);
    o.messages->push(levelAt(24'000, 3));
    ASSERT_TRUE(queue->runUntil([&] { return called == 1; }));
    EXPECT_EQ(feed.level->clipped_samples(), 3u);
    changes.clear();
    // The same report at a later time: the time changes, the level does not.
    o.messages->push(levelAt(48'000, 3));
    v1::TelemetryMsg other;
    other.mutable_meter()->set_power_dbfs(-40);
    o.messages->push(other);
    queue->runQueued();
    // The callback runs for each level report, changed or not: the second report counts although
    // its level is the same. The meter message pushed after it does not count.
    EXPECT_EQ(called, 2);
    ASSERT_EQ(changes.size(), 1u);
    // One announcement with the time bit alone: the repeated level sets no bit of its own, and the
    // meter message announces nothing.
    EXPECT_EQ(changes[0], unsigned(CaptureLevelFeed::timeChanged));
    // Already followed: nothing restarts, nothing clears.
    feed.follow("cap_1", connection);
    EXPECT_TRUE(feed.level);
    // A failure stays; without a capture the stream goes and the readings clear.
    o.messages->finish(CorvaneError(CorvaneError::unavailable, "gone"));
    queue->runQueued();
    ASSERT_TRUE(feed.error);
    feed.follow("cap_1", connection);
    queue->runQueued();
    // Still one open after the failure. Following no capture and then cap_1 again is what brings
    // the second.
    EXPECT_EQ(streams->count(Kind::telemetry), 1u);
    feed.follow(std::nullopt, connection);
    EXPECT_FALSE(feed.level);
    EXPECT_FALSE(feed.capture);
    // The readings and the capture are cleared together with the stream, while the error stays, as
    // it does in the spectrum feed.
    EXPECT_TRUE(feed.error);
    feed.follow("cap_1", connection);
    ASSERT_TRUE(queue->runUntil([&] { return streams->count(Kind::telemetry) == 2; }));
}

// --- Channel telemetry ---

TEST_F(FeedsTest, TelemetryFoldsMetersAndSaysWhereItRetuned) {
    ChannelTelemetryFeed feed{services()};
    std::vector<double> meters;
    feed.onMeter = [&](const v1::Meter&, double seconds) { meters.push_back(seconds); };
    ChannelTelemetryModel::Target t;
    t.channelID = "chan_1";
    t.offsetHz = 6'250;
    t.centerHz = 446'000'000;
    t.mode = v1::NFM;
    // Turns sample indexes into seconds for onMeter: sample 96,000 at 48,000 a second is the 2.0
    // expected below.
    t.captureRate = 48'000;
    feed.follow(t, connection);
    ASSERT_TRUE(queue->runUntil([&] { return streams->count(Kind::telemetry) == 1; }));
    const auto o = streams->last(Kind::telemetry);
    EXPECT_EQ(o.subscription.channel_id(), "chan_1");
    EXPECT_EQ(o.subscription.types_size(), 3);
    v1::TelemetryMsg m;
    m.mutable_time()->set_capture_id("cap_1");
    m.mutable_time()->set_sample_index(96'000);
    m.mutable_meter()->set_squelch_open(true);
    o.messages->push(m);
    ASSERT_TRUE(queue->runUntil([&] { return !meters.empty(); }));
    EXPECT_DOUBLE_EQ(meters[0], 2.0);
    // The first message after tuning marks where the current tuning starts in the capture.
    EXPECT_EQ(feed.tunedAt->sample_index(), 96'000u);
    t.offsetHz = -12'500;
    feed.follow(t, connection);
    // The frequency is the centre plus the new offset: 446,000,000 - 12,500 = 445,987,500.
    EXPECT_EQ(log->linesOf("telemetry").back(),
              "retuned to 445987500 Hz NFM; its log has 0 transmissions, 2 logs kept");
    // A new offset on the same channel keeps the open stream; the feed notes the retune without
    // subscribing again.
    EXPECT_EQ(streams->count(Kind::telemetry), 1u);
    // A failing stream is kept as the error and not subscribed again for the same channel.
    o.messages->finish(CorvaneError(CorvaneError::unavailable, "gone"));
    queue->runQueued();
    ASSERT_TRUE(feed.error);
    feed.follow(t, connection);
    queue->runQueued();
    EXPECT_EQ(streams->count(Kind::telemetry), 1u);
}

// --- Audio levels ---

v1::Channel nfm(const std::string& id) {
    v1::Channel c;
    c.set_channel_id(id);
    c.set_mode(v1::NFM);
    return c;
}

// A stream that ends soon after it was subscribed must not be followed again at once, or a daemon
// that keeps ending it would be asked in a tight loop. onEnded is the feed's word that it may be
// followed again, and the feed delays it for a short stream.
TEST_F(FeedsTest, AudioLevelsFollowAgainNoSoonerThanASecondAfterSubscribing) {
    struct Case {
        // How long the stream runs on the queue's clock before it ends: 300 ms is under a second
        // and makes the feed wait, 10,000 ms does not.
        std::chrono::milliseconds lasted;
        const char* line;
        bool calledAtOnce;
    };
    for (const Case& c : {Case{std::chrono::milliseconds(300), "audio fft on chan_1: following again in 1 s", false},
                          Case{std::chrono::milliseconds(10'000), "audio fft on chan_1: following again", true}}) {
        SCOPED_TRACE(c.line);
        AudioLevelsFeed feed{services()};
        int ended = 0;
        feed.onEnded = [&] { ++ended; };
        // The fake is shared by both rows and goes on counting. The first row opens two streams,
        // so the second starts at 2 and its first stream is strm_3.
        const size_t before = streams->count(Kind::channelFft);
        feed.follow(nfm("chan_1"), 48'000, true, connection);
        ASSERT_TRUE(queue->runUntil([&] { return feed.descriptor.has_value(); }));
        const auto o = streams->last(Kind::channelFft);
        ASSERT_EQ(streams->count(Kind::channelFft), before + 1);
        EXPECT_EQ(o.source, "chan_1");
        EXPECT_EQ(o.tap, v1::TAP_DEMOD);
        EXPECT_EQ(o.bins, 1024u);
        EXPECT_EQ(o.rowsPerSecond, 20.0);
        EXPECT_EQ(o.format, v1::DB_F32);
        EXPECT_EQ(o.policy, v1::LATEST_WINS);
        EXPECT_EQ(o.buffer, 2u);
        EXPECT_TRUE(hasLine(feedLines(), "audio fft strm_" + std::to_string(before + 1) +
                                             " on chan_1: 1024 bins, 20.0 rows/s, TAP_DEMOD, span 2400000 Hz"));
        queue->advance(c.lasted);
        o.rows->finish(std::nullopt);
        queue->runQueued();
        EXPECT_TRUE(hasLine(feedLines(), c.line));
        EXPECT_EQ(ended, c.calledAtOnce ? 1 : 0);
        // The wait is a full second from the end of the stream: after 300 ms of life the callback
        // comes at 1,300 ms, not at 1,000. The split into 999 and 1 pins that moment to the
        // millisecond.
        queue->advance(std::chrono::milliseconds(999));
        EXPECT_EQ(ended, c.calledAtOnce ? 1 : 0);
        queue->advance(std::chrono::milliseconds(1));
        // Also shows that the long-lived stream, which called back at once, does not call a second
        // time when the second has passed.
        EXPECT_EQ(ended, 1);
        // Released: the same follow subscribes anew.
        EXPECT_FALSE(feed.streamHeld());
        feed.follow(nfm("chan_1"), 48'000, true, connection);
        ASSERT_TRUE(queue->runUntil([&] { return streams->count(Kind::channelFft) == before + 2; }));
        feed.stop();
    }
}

TEST_F(FeedsTest, AStoppedAudioStreamNeverCallsBack) {
    AudioLevelsFeed feed{services()};
    int ended = 0;
    feed.onEnded = [&] { ++ended; };
    feed.follow(nfm("chan_1"), 48'000, true, connection);
    ASSERT_TRUE(queue->runUntil([&] { return feed.descriptor.has_value(); }));
    const auto o = streams->last(Kind::channelFft);
    o.rows->finish(std::nullopt);
    // The stream ended with no time gone by since the subscribe, so the feed is now in its one
    // second wait and has not called back.
    queue->runQueued();
    // Hidden during the second's wait.
    feed.follow(nfm("chan_1"), 48'000, false, connection);
    queue->advance(std::chrono::seconds(2));
    // Hiding the levels cancels the waiting callback: two seconds go by, more than the wait, and
    // nothing is called.
    EXPECT_EQ(ended, 0);
    EXPECT_FALSE(feed.descriptor);
    // Raw IQ has no audio to measure.
    v1::Channel raw = nfm("chan_1");
    raw.set_mode(v1::RAW_IQ);
    feed.follow(raw, 48'000, true, connection);
    EXPECT_FALSE(feed.streamHeld());
}

TEST_F(FeedsTest, StoppingAFeedStopsItsFftOpenToo) {
    SpectrumFeed spectrum{services()};
    spectrum.follow(capture("cap_1", 2'400'000), connection);
    AudioLevelsFeed audio{services()};
    audio.follow(nfm("chan_1"), 48'000, true, connection);
    ASSERT_TRUE(queue->runUntil(
        [&] { return streams->count(Kind::captureFft) == 1 && streams->count(Kind::channelFft) == 1; }));
    // The daemon may take any time to answer the subscribe: the feed's stop is what ends it.
    for (const Kind kind : {Kind::captureFft, Kind::channelFft}) {
        const auto o = streams->last(kind);
        // A default stop token has no stop state and would answer false, so this proves that the
        // open was given a real one it can watch.
        EXPECT_TRUE(o.stop.stop_possible());
        EXPECT_FALSE(o.stop.stop_requested());
    }
    spectrum.stop();
    EXPECT_TRUE(streams->last(Kind::captureFft).stop.stop_requested());
    // Each feed has a stop of its own: ending the spectrum must not break off the audio open.
    EXPECT_FALSE(streams->last(Kind::channelFft).stop.stop_requested());
    audio.stop();
    EXPECT_TRUE(streams->last(Kind::channelFft).stop.stop_requested());
}

} // namespace
} // namespace corvane::app
