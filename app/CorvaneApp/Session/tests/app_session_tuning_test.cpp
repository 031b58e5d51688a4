/*
 * Drives a session's tuning through tunes, drags, pans and a sample-rate change, and compares the
 * log lines and writes that come out. A target outside the usable range first moves the capture's
 * centre; the channel's offset follows once the mirrored state confirms the move or the wait runs
 * out. Tests play the daemon's part by storing a new mirrored state, or leave it unchanged to see
 * the move give up. Timers run on the harness queue, which tests advance by hand, while writes
 * arrive on the writer's own thread and must be awaited before they are counted.
 */
#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "TuningFixture.hpp"

#include <limits>

namespace corvane::app {
namespace tuning_tests {

namespace v1 = corvane::v1;
using testing::OpenSession;
using Strings = std::vector<std::string>;

struct SessionTuningTest : testing::TuningFixture {};

// 2.4 MHz around 100 MHz with a 12.5 kHz channel: usable 98.8125 ... 101.1875 MHz.
constexpr uint64_t centre = 100'000'000;

TEST_F(SessionTuningTest, AnOutsideTuneMovesTheCentreAndItsOffsetFollowsOnceConfirmed) {
    struct Case {
        const char* what;
        uint64_t target;
        Strings lines;
        Strings writes;
    };
    // One hertz past the usable edge is enough to move the centre: 101,187,501 - 900,000 =
    // 100,287,501, which leaves the channel 900,000 Hz above it. Below the range the sign flips:
    // 98,000,000 + 900,000 = 98,900,000.
    const Case cases[] = {
        {"above", 101'187'501,
         {"centre 100000000 -> 100287501 Hz for 101187501 Hz"},
         {"cap_1 center_hz=100287501", "chan_1 offset_hz=900000"}},
        {"below", 98'000'000,
         {"centre 100000000 -> 98900000 Hz for 98000000 Hz"},
         {"cap_1 center_hz=98900000", "chan_1 offset_hz=-900000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FakeWriteStream local;
        testing::SessionHarness lh;
        OpenSession& s = lh.open();
        s.f_.writes = WriteCoalescer::make(std::chrono::milliseconds(1), local.stream());
        h.hold(s, "cap_1", "chan_1");
        MirrorState m;
        m.captures.push_back(capture(centre));
        m.channels.push_back(channel(0));
        s.store(Field::state, s.f_.state, m);
        s.tune(c.target, false);
        EXPECT_EQ(s.fields().requestedHz, c.target);
        // Waits for the centre write before confirming it, which fixes the order that the
        // comparison of writes below relies on: centre first, then offset.
        ASSERT_TRUE(local.awaitWrites(1));
        // The daemon moves the capture: the move is confirmed and the offset goes out.
        MirrorState moved = s.fields().state;
        // The confirmed centre is parsed from the expected write itself: the text after '=' in
        // "cap_1 center_hz=100287501" gives 100287501, so the two cannot drift apart.
        v1::Capture at = capture(static_cast<uint64_t>(std::stoll(c.writes[0].substr(c.writes[0].find('=') + 1))));
        moved.captures = {};
        moved.captures.push_back(at);
        s.store(Field::state, s.f_.state, moved);
        lh.queue->advance(std::chrono::milliseconds(100));
        ASSERT_TRUE(local.awaitWrites(2));
        EXPECT_EQ(words(local.writes()), c.writes);
        EXPECT_EQ(lh.log->linesOf("tune"), c.lines);
        EXPECT_FALSE(s.fields().retunes.centreInFlight());
        s.f_.writes->stop();
    }
}

TEST_F(SessionTuningTest, TunesDuringAMoveWaitAndOnlyTheNewestRuns) {
    OpenSession& s = open(false);
    holding(s, capture(centre), channel(0));
    s.tune(102'000'000, false);
    ASSERT_TRUE(stream.awaitWrites(1));
    // One move can be in flight and one can wait. 104 MHz takes the waiting place and 106 MHz
    // replaces it, so 103,100,000 never reaches the stream.
    s.tune(104'000'000, false);
    s.tune(106'000'000, false);
    EXPECT_EQ(lines("tune"), (Strings{
                                 "centre 100000000 -> 101100000 Hz for 102000000 Hz",
                                 "centre 103100000 Hz for 104000000 Hz waits on the move in flight",
                                 "centre 103100000 Hz superseded before it ran",
                                 "centre 105100000 Hz for 106000000 Hz waits on the move in flight",
                             }));
    // No daemon moves anything: each move gives up after a second, and the queue goes on.
    drain();
    EXPECT_EQ(words(sent(3)), (Strings{"cap_1 center_hz=101100000", "cap_1 center_hz=105100000",
                                       "chan_1 offset_hz=900000"}));
    const Strings all = lines("tune");
    // The four lines compared above are skipped; with fewer of them begin() + 4 would run past the
    // end, so this check has to stop the test.
    ASSERT_GE(all.size(), 4u);
    const Strings tail(all.begin() + 4, all.end());
    EXPECT_EQ(tail, (Strings{"centre 101100000 not confirmed; capture is at 100000000",
                             "centre 101100000 -> 105100000 Hz, the move that was waiting",
                             "centre 105100000 not confirmed; capture is at 100000000"}));
    EXPECT_FALSE(s.fields().retunes.centreInFlight());
}

TEST_F(SessionTuningTest, ACaptureThatNeverConfirmsLogsOnceAndTheRequestLapsesAfterTwoSeconds) {
    OpenSession& s = open(false);
    holding(s, capture(centre), channel(0));
    s.tune(102'000'000, false);
    // The request is still shown at 1.9 s and gone at 2.1 s, which brackets its 2 s life. The
    // capture never moves in between, so the expiry does not depend on a confirmation.
    h.queue->advance(std::chrono::milliseconds(1900));
    EXPECT_EQ(s.fields().requestedHz, 102'000'000u);
    h.queue->advance(std::chrono::milliseconds(200));
    EXPECT_EQ(s.fields().requestedHz, std::nullopt);
    drain();
    const Strings all = lines("tune");
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& l) { return l.find("not confirmed") != std::string::npos; }), 1);
    // A newer request keeps the one expiry going to its own 2 s.
    s.tune(100'100'000, false);
    h.queue->advance(std::chrono::milliseconds(1500));
    s.tune(100'200'000, false);
    h.queue->advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(s.fields().requestedHz, 100'200'000u);
    h.queue->advance(std::chrono::milliseconds(600));
    EXPECT_EQ(s.fields().requestedHz, std::nullopt);
}

TEST_F(SessionTuningTest, ADragPansAtMostEveryThreeTenthsAndItsOffsetsFollowTheCentreInFlight) {
    OpenSession& s = open(false);
    holding(s, capture(centre), channel(0));
    // Past the upper edge: the first pan steps one eighth of the span up at once.
    s.chartDrag(101'500'000, false);
    // The channel is held at the usable edge, 101,187,500, instead of 101,500,000, and the centre
    // steps by 2,400,000 / 8 = 300,000.
    EXPECT_EQ(lines("tune"), (Strings{"drag from 101500000 Hz",
                                      "pan 100000000 -> 100300000 Hz under a drag at 101187500 Hz"}));
    ASSERT_EQ(s.fields().retunes.centreInFlight(), 100'300'000);
    // More events within 0.3 s: the channel runs along the usable edge of the centre in flight.
    h.queue->advance(std::chrono::milliseconds(100));
    // Both events fall within 0.3 s of the first pan, so no second pan is logged. With the centre
    // in flight at 100.3 MHz the usable edge is 101,487,500, which also limits the drag end at
    // 101,490,000.
    s.chartDrag(101'600'000, false);
    s.chartDrag(101'490'000, true);
    const Strings after = lines("tune");
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const std::string& l) { return l.starts_with("pan "); }), 1);
    EXPECT_EQ(after.back(), "drag end at 101490000 Hz");
    EXPECT_EQ(s.fields().requestedHz, 101'487'500u); // 100.3 MHz + 1.2 MHz - 12.5 kHz
    EXPECT_EQ(s.fields().sweepFromHz, std::nullopt);
    const auto written = sent(2);
    EXPECT_EQ(words(written).front(), "cap_1 center_hz=100300000");
    EXPECT_EQ(words(written).back(), "chan_1 offset_hz=1187500");
    // Once the move ends and 0.3 s have passed, the next event may pan again.
    moveCapture(s, 100'300'000);
    h.queue->advance(std::chrono::milliseconds(400));
    s.chartDrag(101'700'000, false);
    EXPECT_EQ(lines("tune").back(), "pan 100300000 -> 100600000 Hz under a drag at 101487500 Hz");
}

TEST_F(SessionTuningTest, ADragWhileATuneMovesTheCentreDoesNotPan) {
    OpenSession& s = open(false);
    holding(s, capture(centre), channel(0));
    s.tune(102'000'000, false); // centre in flight: 101.1 MHz
    // 101.5 MHz is past the old centre's edge of 101.1875 MHz, but around 101.1 MHz the usable
    // range reaches 102.2875 MHz, so the request stands unclamped.
    s.chartDrag(101'500'000, false);
    const Strings all = lines("tune");
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& l) { return l.starts_with("pan "); }), 0);
    EXPECT_EQ(s.fields().requestedHz, 101'500'000u); // inside the centre in flight
}

TEST_F(SessionTuningTest, TheBadgeShowsTheLevelOrHowFarTheDragSwept) {
    OpenSession& s = open(false);
    EXPECT_TRUE(s.pointerWords(145'025'000, -80).starts_with("145.0250 MHz \u00B7 "));
    s.chartDrag(145'000'000, false);
    // The sweep is the distance from where the drag began: 145,025,000 - 145,000,000 = 25,000 Hz.
    // At the starting point it is zero and the word does not appear.
    EXPECT_EQ(s.pointerWords(145'025'000, -80), "145.0250 MHz \u00B7 " + BookmarkNaming::frequencyWords(25'000) + " swept");
    EXPECT_EQ(s.pointerWords(145'000'000, -80).find("swept"), std::string::npos);
    s.chartDrag(145'025'000, true);
    EXPECT_EQ(s.pointerWords(145'025'000, -80).find("swept"), std::string::npos);
    EXPECT_EQ(lines("tune"), (Strings{"drag from 145000000 Hz", "drag end at 145025000 Hz"}));
}

TEST_F(SessionTuningTest, ATuneIntoANeighbouringBandTakesItsModeAndWidth) {
    OpenSession& s = open(false);
    Band low;
    low.name = "Low";
    low.minHz = 99'000'000;
    low.maxHz = 100'050'000;
    low.mode = "NFM";
    low.bandwidthHz = 12'500;
    Band high = low;
    high.name = "High";
    high.minHz = 100'050'001;
    high.maxHz = 101'000'000;
    high.mode = "AM";
    high.bandwidthHz = 10'000;
    // The bands meet with no gap: 100,050,000 is the last hertz of Low and 100,050,001 the first
    // of High. Tuning from 100.04 to 100.5 MHz crosses that edge while staying inside the capture,
    // so the band change shows without a centre move.
    s.f_.bands = {low, high};
    holding(s, capture(centre), channel(0));
    s.tune(100'040'000, false); // the same band: nothing applied
    EXPECT_EQ(s.fields().notice, std::nullopt);
    s.tune(100'500'000, false);
    EXPECT_EQ(lines("tune"), (Strings{"100040000 Hz (offset 40000)", "100500000 Hz (offset 500000)",
                                      "band Low -> High: AM 10000 Hz"}));
    EXPECT_EQ(s.fields().notice, "High: AM at 10 kHz");
    // A bookmark tune keeps its own mode: the follow clears the flag instead.
    s.store(Field::tuningBookmark, s.f_.tuningBookmark, true);
    // Goes back from High to Low, which would otherwise bring a change of mode; the last log line
    // is the tune itself, so no band line followed it.
    s.tune(100'010'000, false);
    EXPECT_FALSE(s.fields().tuningBookmark);
    EXPECT_EQ(lines("tune").back(), "100010000 Hz (offset 10000)");
}

// A move that came to wait behind a directly held centre starts when that centre goes.
TEST_F(SessionTuningTest, AMoveWaitingOnAHeldCentreStartsWhenItGoes) {
    OpenSession& s = open(false);
    holding(s, capture(centre), channel(0, 12'500));
    s.tuneInside(); // the channel sits at the centre: nothing to move
    EXPECT_TRUE(lines("tune").empty());
    // A sample-rate change holds its centre; a tune meanwhile waits.
    s.setSampleRate(1'024'000, false);
    // The change occupies the same place as a move, even though the centre stays at 100 MHz; that
    // is what makes the tune below wait.
    ASSERT_EQ(s.fields().retunes.centreInFlight(), 100'000'000);
    s.tune(104'000'000, false);
    EXPECT_EQ(lines("tune").back(), "centre 103100000 Hz for 104000000 Hz waits on the move in flight");
    // Showing the capture at the held centre with the new sample rate ends the hold; the queue
    // then starts the waiting move within 60 ms.
    moveCapture(s, centre, 1'024'000);
    h.queue->advance(std::chrono::milliseconds(60));
    EXPECT_EQ(lines("tune").back(), "centre 103100000 Hz, the move that waited on a held centre");
    EXPECT_EQ(s.fields().retunes.centreInFlight(), 103'100'000);
    drain();
    const auto w = words(sent(3));
    EXPECT_EQ(w.back(), "chan_1 offset_hz=900000");
    EXPECT_NE(std::find(w.begin(), w.end(), "cap_1 center_hz=103100000"), w.end());
}

TEST_F(SessionTuningTest, TargetsPastTheRadioAreRefusedBeforeAnyArithmetic) {
    struct Case {
        const char* what;
        uint64_t hz;
        bool refused;
    };
    // Values near the integer limits would wrap if an offset were worked out first: 2^64 - 1
    // becomes -1 as a signed 64-bit number. The limit itself is the top of the range plus half the
    // span, 1,766,000,000 + 1,200,000 = 1,767,200,000, and is still accepted.
    const Case cases[] = {
        {"2^64 - 1", std::numeric_limits<uint64_t>::max(), true},
        {"2^63 - 1", uint64_t{std::numeric_limits<int64_t>::max()}, true},
        {"2^63", uint64_t{1} << 63, true},
        {"just past the top range and half the span", 1'767'200'001, true},
        {"at the top range and half the span", 1'767'200'000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FakeWriteStream local;
        testing::SessionHarness lh;
        OpenSession& s = lh.open();
        s.f_.writes = WriteCoalescer::make(std::chrono::milliseconds(1), local.stream());
        lh.hold(s, "cap_1", "chan_1");
        MirrorState m;
        m.devices.push_back(radio("dev_1"));
        m.captures.push_back(capture(centre));
        m.channels.push_back(channel(0));
        s.store(Field::state, s.f_.state, m);
        s.tune(c.hz, false);
        Bookmark far;
        far.Name = "far";
        far.Hz = c.hz;
        s.tune(far);
        if (c.refused) {
            EXPECT_EQ(s.fields().notice,
                      BookmarkNaming::frequencyWords(c.hz) + " is above what this radio tunes (24 \u2013 1766 MHz)");
            EXPECT_EQ(s.fields().requestedHz, std::nullopt);
            EXPECT_TRUE(lh.log->linesOf("tune").empty());
        } else {
            EXPECT_EQ(s.fields().requestedHz, c.hz);
        }
        s.stop();
    }
}

// After stop() a confirmation loop ends where it is: no write, no line.
TEST_F(SessionTuningTest, LoopsEndWithTheSession) {
    OpenSession& s = open(false);
    holding(s, capture(centre), channel(0));
    s.tune(102'000'000, false);
    // The first write must be on the stream before stop(); otherwise the count of one at the end
    // would depend on the timing of the writer's thread.
    ASSERT_TRUE(stream.awaitWrites(1));
    s.tune(104'000'000, false);
    const size_t linesBefore = h.log->lines().size();
    s.stop();
    drain();
    EXPECT_EQ(stream.writes().size(), 1u);
    EXPECT_EQ(h.log->lines().size(), linesBefore);
}

TEST_F(SessionTuningTest, TheFirstChannelMovesTheCentreWhenTheFrequencyDoesNotFit) {
    OpenSession& s = open();
    s.f_.bands.clear();
    v1::Capture cap = capture(centre);
    // The capture goes into the fake daemon as well as the mirrored state, because creating the
    // channel is a request that the fake answers.
    fake.edit([&](v1::GetStateResponse& st) { *st.add_captures() = cap; });
    holding(s, cap);
    s.tune(101'500'000, false); // the held capture has no channel: the first one is made
    ASSERT_TRUE(s.fields().creatingChannel);
    ASSERT_TRUE(h.queue->runUntil([&] { return !s.fields().creatingChannel; }, std::chrono::seconds(20)));
    ASSERT_EQ(fake.channelRequests().size(), 1u);
    const v1::CreateChannelRequest asked = fake.channelRequests()[0];
    EXPECT_EQ(asked.offset_hz(), 900'000); // 101.5 MHz - (101.5 - 0.9) MHz
    EXPECT_EQ(asked.mode(), v1::NFM);
    EXPECT_EQ(asked.bandwidth_hz(), 12'500u);
    EXPECT_EQ(lines("tune").front(), "centre 100000000 -> 100600000 Hz for 101500000 Hz, before the first channel");
    EXPECT_EQ(lines("session").front(), "created channel chn_new1: NFM 12500 Hz at offset 900000");
    EXPECT_EQ(fake.count("AttachSink"), 1u);
    EXPECT_EQ(words(sent(1)).front(), "cap_1 center_hz=100600000");
    EXPECT_FALSE(s.fields().retunes.centreInFlight());
    s.stop();
}

TEST_F(SessionTuningTest, OutOfCaptureWordsAndTuneInside) {
    OpenSession& s = open(false);
    s.f_.bands.clear(); // no band: the capture's own centre is the one preferred
    v1::Channel ch = channel(1'300'000);
    // At +1,300,000 Hz the channel lies past the half span of 1,200,000. The words still wait for
    // outOfCaptureHeld to name it, which the test stores by hand instead of letting a second pass.
    ch.set_state(v1::OUT_OF_CAPTURE);
    holding(s, capture(centre), ch);
    EXPECT_EQ(s.outOfCaptureWords(), std::nullopt); // not held for a second yet
    s.store(Field::outOfCaptureHeld, s.f_.outOfCaptureHeld, std::optional<std::string>("chan_1"));
    EXPECT_EQ(s.outOfCaptureWords(), "Outside the radio's " + BookmarkNaming::frequencyWords(2'400'000) + " around " +
                                         BookmarkNaming::frequencyWords(centre));
    // Moves the centre just far enough to fit the channel: 101,300,000 - 1,187,500 = 100,112,500,
    // which puts it on the usable edge.
    s.tuneInside();
    EXPECT_EQ(lines("tune"), Strings{"tune inside: centre 100000000 -> 100112500 Hz for 101300000 Hz"});
    // A second call during the move is refused outright, where tune() would have let its target
    // wait.
    s.tuneInside();
    EXPECT_EQ(lines("tune").back(), "tune inside refused: a centre move is in flight");
    EXPECT_EQ(words(sent(1)), Strings{"cap_1 center_hz=100112500"});
    drain();
    EXPECT_FALSE(s.fields().retunes.centreInFlight());
    // A capture narrower than the channel: the notice, nothing written.
    testing::SessionHarness lh;
    OpenSession& narrow = lh.open();
    narrow.f_.writes = s.f_.writes;
    lh.hold(narrow, "cap_1", "chan_1");
    MirrorState m;
    m.captures.push_back(capture(centre, 100'000));
    m.channels.push_back(channel(0, 200'000, v1::WFM));
    narrow.store(Field::state, narrow.f_.state, m);
    narrow.tuneInside();
    EXPECT_EQ(narrow.fields().notice, "WFM at " + BookmarkNaming::frequencyWords(200'000) + " wide does not fit a " +
                                          BookmarkNaming::frequencyWords(100'000) +
                                          " capture. Pick a wider sample rate first.");
}

TEST_F(SessionTuningTest, ARailPanKeepsTheStationInItsWindowAndAsksBeforeCuttingARecording) {
    OpenSession& s = open(false);
    s.f_.bands.clear();
    holding(s, capture(centre), channel(1'000'000));
    // The requested centre equals the current one, yet the station moves: its window ends 960,000
    // Hz above the centre here, so 101,000,000 is pushed to 100,960,000.
    s.pan(100'000'000, true, false);
    EXPECT_EQ(lines("tune"), Strings{"pan capture 100000000 -> 100000000 Hz, station at 100960000 Hz, pushed from 101000000"});
    drain();
    EXPECT_FALSE(s.fields().panCentre);
    EXPECT_FALSE(s.fields().retunes.centreInFlight());
    // A recording on the capture: the rail asks at the end of its drag, and writes nothing.
    v1::Job rec;
    rec.set_job_id("job_rec");
    rec.set_state(v1::RUNNING);
    rec.mutable_record()->set_channel_id("chan_1");
    mirror(s, [&](MirrorState& m) { m.jobs.push_back(rec); });
    // The first pan's centre and offset reach the stream on the writer's thread: counted once there.
    const size_t before = sent(2).size();
    EXPECT_EQ(before, 2u);
    // The second argument marks the end of the drag: with false the pan goes on without asking,
    // with true the question appears.
    s.pan(105'000'000, false, false);
    EXPECT_FALSE(s.fields().retuneQuestion);
    s.pan(105'000'000, true, false);
    ASSERT_TRUE(s.fields().retuneQuestion);
    EXPECT_EQ(s.fields().retuneQuestion->proceedLabel, "Move anyway");
    EXPECT_TRUE(lines("record").back().starts_with("asked before pan to 105000000 Hz: job_rec is recording"));
    EXPECT_EQ(s.fields().panCentre, 105'000'000);
    // While the question is open panCentre keeps the asked centre; declining clears it. settle()
    // lets pending work finish before the writes are counted, so a late one would be noticed.
    s.answerRetune(false);
    EXPECT_FALSE(s.fields().panCentre);
    h.settle();
    EXPECT_EQ(stream.writes().size(), before);
    s.stop();
}

} // namespace tuning_tests
} // namespace corvane::app
