/*
 * Drives SpectrumFeedModel through the life of a stream: subscribe with a capture, opened with the
 * daemon's answer, ingest for incoming rows, follow when the capture or connection changes, then
 * stopped or ended. Ingested rows update a smoothed median, a held floor, a maximum hold, a
 * waterfall ring and counters. The tests pin down which event clears which of these, and compare
 * log text through a sink that collects lines.
 */
#include "CorvaneClient/Display/FeedModels.hpp"
#include "CorvaneClient/Text/FixedText.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace corvane::app {
namespace {

using corvane::app::testing::kLocaleSet;

namespace v1 = corvane::v1;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Gains are added in the order given, so two captures can differ in nothing but the order of their
// gain list.
v1::Capture feedCapture(const std::string& id, uint64_t rate, uint64_t centre,
                        std::vector<std::pair<std::string, double>> gains) {
    v1::Capture c;
    c.set_capture_id(id);
    c.set_sample_rate(rate);
    c.set_center_hz(centre);
    for (const auto& [element, db] : gains) {
        auto* g = c.add_gains();
        g->set_element(element);
        g->set_db(db);
    }
    return c;
}

// The sample index is the row's clock: divided by the capture's sample rate it gives seconds. A
// gap is an engaged but default value, since the tests count gaps and do not look inside them.
FFTRow row(uint64_t seq, uint64_t sample, std::vector<float> levels, bool gap = false) {
    FFTRow r;
    r.seq = seq;
    r.time.set_capture_id("cap_1");
    r.time.set_sample_index(sample);
    r.levelsDB = std::move(levels);
    if (gap) {
        r.gap.emplace();
    }
    return r;
}

struct SpectrumLogged {
    std::vector<std::string> lines;
    // The returned function holds a pointer to this object, so the object must outlive the model
    // that logs through it. The tests declare it before the model, which destroys it after the
    // model.
    FeedLog sink() {
        return [this](std::string_view category, std::string_view message) {
            lines.push_back(std::string(category) + ": " + std::string(message));
        };
    }
};

TEST(SpectrumFeedTextTest, ShortestFormReadsBackWithAPoint) {
    ASSERT_TRUE(kLocaleSet);
    struct Case {
        float value;
        const char* text;
    };
    // The text has the fewest digits that still read back as the same float, so 0.1f gives "0.1"
    // and not its longer exact value. Whole numbers gain ".0", while exponent forms and non-finite
    // values get no added point.
    for (const Case& c : {Case{-95.0f, "-95.0"}, Case{30.0f, "30.0"}, Case{-95.5f, "-95.5"}, Case{0.1f, "0.1"},
                          Case{1e-5f, "1e-05"}, Case{nan, "nan"}, Case{-std::numeric_limits<float>::infinity(), "-inf"},
                          Case{-73.25f, "-73.25"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shortestText(c.value), c.text);
    }
    EXPECT_EQ(shortestText(30.0), "30.0");
    EXPECT_EQ(shortestText(0.1), "0.1");
}

// The decisions of follow: kept, reset once, restarted, stopped.
TEST(SpectrumFeedFollowTest, TheKeyIsTheCaptureAndItsRate) {
    const v1::Capture base = feedCapture("cap_1", 2'400'000, 446'000'000, {{"VGA", 20}, {"LNA", 16}});
    struct Case {
        const char* name;
        std::optional<v1::Capture> next;
        bool connected;
        bool streamHeld;
        FeedFollow want;
        bool foldsReset;
    };
    // A restart is wanted when the capture id or rate differs or no stream is held; a missing
    // capture or connection means stop. A new centre frequency changes neither stream nor folds. A
    // changed gain keeps the stream but clears the folds, and the same gains in another order
    // count as unchanged.
    const std::vector<Case> cases = {
        {"unchanged", base, true, true, FeedFollow::keep, false},
        {"retuned", feedCapture("cap_1", 2'400'000, 447'000'000, {{"VGA", 20}, {"LNA", 16}}), true, true,
         FeedFollow::keep, false},
        {"gains listed in another order",
         feedCapture("cap_1", 2'400'000, 446'000'000, {{"LNA", 16}, {"VGA", 20}}), true, true,
         FeedFollow::keep, false},
        {"a gain changed", feedCapture("cap_1", 2'400'000, 446'000'000, {{"VGA", 20}, {"LNA", 24}}), true,
         true, FeedFollow::keep, true},
        {"a new rate", feedCapture("cap_1", 3'200'000, 446'000'000, {{"VGA", 20}, {"LNA", 16}}), true, true,
         FeedFollow::restart, false},
        {"another capture", feedCapture("cap_2", 2'400'000, 446'000'000, {}), true, true, FeedFollow::restart,
         false},
        {"no task yet", base, true, false, FeedFollow::restart, false},
        {"no capture", std::nullopt, true, true, FeedFollow::stop, false},
        {"no connection", base, false, true, FeedFollow::stop, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpectrumFeedModel m;
        m.subscribe(base);
        // Gives the folds something to lose: one held row and a median of -90.
        m.ingest(row(1, 0, {-90, -50, -95}));
        ASSERT_EQ(m.hold.rows, 1);
        EXPECT_EQ(m.follow(c.next, c.connected, c.streamHeld), c.want);
        // Restart and stop leave the folds alone here, so for those cases follow reports a
        // decision without clearing what is shown.
        EXPECT_EQ(m.hold.rows, c.foldsReset ? 0 : 1);
        EXPECT_EQ(std::isnan(m.medianDB), c.foldsReset);
        EXPECT_EQ(std::isnan(m.heldFloor.floorDB), c.foldsReset);
        // A second look at the same capture changes nothing more.
        if (c.want == FeedFollow::keep) {
            // After a reset this row brings the hold back to 1, otherwise to 2. The second follow
            // must leave that number alone, which shows that the changed gains were remembered and
            // do not clear the folds again.
            m.ingest(row(2, 1000, {-90, -50, -95}));
            const int64_t held = m.hold.rows;
            EXPECT_EQ(m.follow(c.next, c.connected, c.streamHeld), FeedFollow::keep);
            EXPECT_EQ(m.hold.rows, held);
        }
    }
}

TEST(SpectrumFeedFollowTest, StoppingKeepsWhatTheViewsShow) {
    SpectrumFeedModel m;
    m.subscribe(feedCapture("cap_1", 2'400'000, 0, {}));
    // The row carries a gap, so the zero expected for gaps below comes from stopping and not from
    // there having been none.
    m.ingest(row(7, 0, {-90, -80}, true));
    m.stopped();
    EXPECT_FALSE(m.subscribedCapture);
    EXPECT_EQ(m.subscribedRate, 0u);
    EXPECT_EQ(m.rows, 0);
    EXPECT_EQ(m.gaps, 0);
    EXPECT_EQ(m.latest, (std::vector<float>{-90, -80}));
    EXPECT_EQ(m.waterfall.count, 1);
    EXPECT_EQ(m.hold.rows, 1);
}

TEST(SpectrumFeedFollowTest, AFailureStaysUntilANewStreamAnswers) {
    SpectrumLogged log;
    SpectrumFeedModel m;
    m.log = log.sink();
    const v1::Capture held = feedCapture("cap_1", 2'400'000, 0, {});
    m.subscribe(held);
    m.ended(CorvaneError(CorvaneError::unavailable, "connection reset"));
    ASSERT_TRUE(m.error);
    EXPECT_EQ(log.lines.back(), "feed: fft stream failed: connection reset [UNAVAILABLE]");
    // No retry for the same capture and rate: the finished task still counts.
    EXPECT_EQ(m.follow(held, true, true), FeedFollow::keep);
    EXPECT_TRUE(m.error);
    // Another subscription whose daemon answers: the radio's clipping may be named again.
    v1::StreamDescriptor answer;
    answer.set_stream_id("strm_2");
    answer.mutable_fft()->set_bins(2048);
    answer.mutable_fft()->set_rows_per_second(30);
    answer.mutable_fft()->set_bin_format(v1::DB_U8);
    answer.set_center_hz(446'100'000);
    answer.set_span_hz(2'400'000);
    // It is the daemon's answer that clears the error. Had the error been dropped on failure or by
    // follow, the checks above would fail.
    m.opened(answer);
    EXPECT_FALSE(m.error);
    EXPECT_EQ(log.lines.back(), "feed: fft strm_2: 2048 bins, 30.0 rows/s, DB_U8, centre 446100000 span 2400000");
    // Ending without an error logs a plain end and leaves the error empty, unlike the failed end
    // above.
    m.ended(std::nullopt);
    EXPECT_FALSE(m.error);
    EXPECT_EQ(log.lines.back(), "feed: fft stream ended after 0 rows");
}

TEST(SpectrumFeedIngestTest, TheFirstRowAfterAResetLogsNoFloor) {
    SpectrumLogged log;
    SpectrumFeedModel m;
    m.log = log.sink();
    // At a rate of 30 with the index rising by one, consecutive rows are 1/30 s apart.
    m.subscribe(feedCapture("cap_1", 30, 0, {}));
    m.ingest(row(1, 0, {-100, -95, -90}));
    EXPECT_EQ(m.medianDB, -95.0f);
    EXPECT_EQ(m.heldFloor.floorDB, -95.0f);
    EXPECT_TRUE(log.lines.empty());
    // A fall of more than 4 dB is followed at once and logged with the old and new floor.
    for (uint64_t i = 2; i < 40 && log.lines.empty(); ++i) {
        // The median moves a tenth of the way per row, to -97.5 and then -99.75, so one low row
        // does not bring it down at once. The loop therefore runs until a line is logged, with a
        // limit in case none comes.
        m.ingest(row(i, i, {-120, -120, -120}));
    }
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.lines[0].starts_with("feed: floor -95.0 -> -")) << log.lines[0];
    EXPECT_NE(log.lines[0].find(" dBFS (median -"), std::string::npos) << log.lines[0];
    // After a reset the floor is unknown again, and its first value is no change.
    m.resetFolds();
    log.lines.clear();
    m.ingest(row(50, 50, {-60, -60, -60}));
    // Exactly -60 shows that the median started afresh; smoothing from the old value would leave
    // it far lower.
    EXPECT_EQ(m.medianDB, -60.0f);
    EXPECT_TRUE(log.lines.empty());
}

TEST(SpectrumFeedIngestTest, TheMedianIsSmoothedAndTheHoldKeepsMaxima) {
    SpectrumFeedModel m;
    m.subscribe(feedCapture("cap_1", 2'400'000, 0, {}));
    m.ingest(row(1, 0, {-100, -90, -80, -70}));
    EXPECT_EQ(m.medianDB, -80.0f); // the upper middle of an even row
    m.ingest(row(2, 1, {-60, -100, -90, -90}));
    // The second row's own median is -90, its upper middle after sorting, so the smoothed value
    // moves from -80 to -81.
    EXPECT_FLOAT_EQ(m.medianDB, -80.0f + (-90.0f + 80.0f) * 0.1f);
    // Maxima are taken bin by bin: -60 comes from the second row and the other three from the
    // first, while latest below is the second row unmixed.
    EXPECT_EQ(m.hold.levelsDB, (std::vector<float>{-60, -90, -80, -70}));
    EXPECT_EQ(m.hold.rows, 2);
    EXPECT_EQ(m.latest, (std::vector<float>{-60, -100, -90, -90}));
    EXPECT_EQ(m.waterfall.newestSeq, 2u);
    // Clears the hold alone; the median must survive, unlike with resetFolds.
    m.clearMaxHold();
    EXPECT_TRUE(m.hold.levelsDB.empty());
    EXPECT_FALSE(std::isnan(m.medianDB));
}

TEST(SpectrumFeedIngestTest, OneSummaryEvery900Rows) {
    SpectrumLogged log;
    SpectrumFeedModel m;
    m.log = log.sink();
    m.subscribe(feedCapture("cap_1", 30, 0, {}));
    const auto summaries = [&] {
        int n = 0;
        for (const auto& l : log.lines) {
            // Matches the periodic summary by its " rows, " part, which neither the floor line nor
            // the end-of-stream line contains.
            n += l.find(" rows, ") != std::string::npos ? 1 : 0;
        }
        return n;
    };
    for (uint64_t i = 1; i <= 1800; ++i) {
        // Constant levels keep the floor still, so no floor change is logged between summaries. A
        // gap on each hundredth row makes 9 by row 900 and 18 by row 1800.
        m.ingest(row(i, i, {-95, -95}, i % 100 == 0));
        if (i == 899) {
            EXPECT_EQ(summaries(), 0);
        }
        if (i == 900) {
            EXPECT_EQ(summaries(), 1);
            EXPECT_EQ(log.lines.back(), "feed: 900 rows, 9 gaps, floor -95.0 dBFS");
        }
    }
    EXPECT_EQ(summaries(), 2);
    EXPECT_EQ(m.rows, 1800);
    EXPECT_EQ(m.gaps, 18);
}

TEST(SpectrumFeedIngestTest, ARowOfAnotherLengthRestartsHoldAndRing) {
    SpectrumFeedModel m;
    m.subscribe(feedCapture("cap_1", 2'400'000, 0, {}));
    for (uint64_t i = 1; i <= 3; ++i) {
        m.ingest(row(i, i, std::vector<float>(2048, -90)));
    }
    // Bins of rows with different lengths do not line up, so the hold and the ring start again
    // with this row. The stream itself goes on, so the row counter reaches 4.
    m.ingest(row(4, 4, std::vector<float>(1024, -80)));
    EXPECT_EQ(m.hold.levelsDB.size(), 1024u);
    EXPECT_EQ(m.hold.rows, 1);
    EXPECT_EQ(m.waterfall.bins, 1024);
    EXPECT_EQ(m.waterfall.count, 1);
    EXPECT_EQ(m.waterfall.newestSeq, 4u);
    EXPECT_EQ(m.rows, 4);
}

TEST(SpectrumFeedIngestTest, TheRampFloorSitsSixDecibelsAboveTheHeldFloor) {
    SpectrumFeedModel m;
    // Without a row the held floor is NaN, and so is the ramp floor derived from it. After a row
    // at -101, six decibels more gives -95.
    EXPECT_TRUE(std::isnan(m.rampFloorDB()));
    m.subscribe(feedCapture("cap_1", 2'400'000, 0, {}));
    m.ingest(row(1, 0, {-101, -101, -101}));
    EXPECT_EQ(m.rampFloorDB(), -95.0f);
}

} // namespace
} // namespace corvane::app
