/*
 * Calls the operations a user triggers in the window, such as stepping, tuning, zooming, muting
 * and handling recordings, and checks the session's fields, its log and the writes or calls that
 * follow. The first fixture places a held channel and capture straight into the session and
 * records the offsets it writes. The second builds on it with an in-process fake daemon, for
 * operations that return a task; those are awaited by running the harness queue. Table cases often
 * open a harness of their own, so that log lines and announcements start empty for each row.
 */
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Link/WriteCoalescer.hpp"
#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "FakeWriteStream.hpp"
#include "SessionHarness.hpp"
#include "TuneFakes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::OpenSession;
using testing::SessionHarness;

// Returns the lines of one category without its prefix: "tune: 446100000 Hz (offset 100000)" comes
// back as "446100000 Hz (offset 100000)". The 2 is the colon and the space.
std::vector<std::string> linesOf(const SessionHarness& h, const std::string& category) {
    std::vector<std::string> out;
    for (const std::string& line : h.log->lines()) {
        if (line.starts_with(category + ": ")) {
            out.push_back(line.substr(category.size() + 2));
        }
    }
    return out;
}

// The write stream belongs to the fixture, so all writes of a test gather in one list, in the
// order they were sent.
struct OperationsTest : ::testing::Test {
    SessionHarness h;
    testing::FakeWriteStream writes;

    // Holds a channel at centre + offset on a capture of the given rate, with a writer.
    void hold(OpenSession& s, uint64_t centre, int64_t offset, uint32_t rate = 2'400'000, uint32_t width = 12'500) {
        // The mirror state and the held objects use the same ids. The session finds its centre and
        // offset by looking the held ids up in the state, so the two must agree.
        v1::Capture cap;
        cap.set_capture_id("cap_1");
        cap.set_center_hz(centre);
        cap.set_sample_rate(rate);
        v1::Channel ch;
        ch.set_channel_id("chan_1");
        ch.set_capture_id("cap_1");
        ch.set_offset_hz(offset);
        ch.set_bandwidth_hz(width);
        MirrorState m;
        m.captures.push_back(cap);
        m.channels.push_back(ch);
        s.store(Field::state, s.f_.state, m);
        HeldObject<v1::Channel> held;
        held.adopted("chan_1", h.now());
        s.store(Field::heldChannel, s.f_.heldChannel, held);
        HeldObject<v1::Capture> heldCap;
        heldCap.adopted("cap_1", h.now());
        s.store(Field::heldCapture, s.f_.heldCapture, heldCap);
        // A writer already in place is kept, so a second hold in the same test goes on with the
        // same one.
        if (!s.f_.writes) {
            s.f_.writes = WriteCoalescer::make(std::chrono::milliseconds(1), writes.stream());
        }
    }
    // The offsets written, once the writer has sent n of them.
    std::vector<int64_t> offsets(OpenSession& s, size_t n) {
        // Waits first, because the writer sends on its own time and the list would otherwise be
        // read too early. The writer is stopped afterwards, so this belongs at the end of a test's
        // tuning.
        EXPECT_TRUE(writes.awaitWrites(n));
        s.f_.writes->stop();
        std::vector<int64_t> out;
        for (const v1::ParamWrite& w : writes.writes()) {
            EXPECT_EQ(w.target_id(), "chan_1");
            out.push_back(w.offset_hz());
        }
        return out;
    }
};

TEST_F(OperationsTest, StepsCoarseAndFineFromTheShownFrequency) {
    struct Case {
        const char* what;
        uint64_t shownHz;
        std::optional<uint32_t> bandStep; // none: no band
        int direction;
        bool fine;
        uint64_t tuned; // the frequency the tune asks for
    };
    // A coarse step first snaps down to a multiple of the step. From 446,010,000 with 12,500 that
    // is 446,000,000, so up gives 446,012,500 and down 445,987,500. A fine step adds a tenth
    // without snapping, here 1,250, but at least 100 Hz: a tenth of 500 would be 50. Results below
    // zero become 0, and a direction of 0 counts as down.
    const Case cases[] = {
        {"coarse up snaps down first", 446'010'000, 12'500, 1, false, 446'012'500},
        {"coarse down from a grid point", 446'012'500, 12'500, -1, false, 446'000'000},
        {"coarse down snaps then steps", 446'010'000, 12'500, -1, false, 445'987'500},
        {"coarse without a band is 12.5 kHz", 100'006'000, std::nullopt, 1, false, 100'012'500},
        {"coarse on a band without a step", 100'006'000, 0, 1, false, 100'012'500},
        {"coarse down stops at 0", 5'000, 12'500, -1, false, 0},
        {"fine is a tenth, not snapped", 446'010'000, 12'500, 1, true, 446'011'250},
        {"fine of a small step is 100 Hz", 7'100'050, 500, -1, true, 7'099'950},
        {"fine without a band is 1 kHz", 100'000'050, std::nullopt, 1, true, 100'001'050},
        {"fine down at 50 Hz stops at 0", 50, 12'500, -1, true, 0},
        {"direction 0 steps down", 446'012'500, 12'500, 0, false, 446'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionHarness local;
        testing::FakeWriteStream stream;
        OpenSession& s = local.open();
        // Takes away the built-in bands, so the step can come only from the test band or from the
        // default used without one.
        s.f_.bands.clear();
        // A capture around the shown frequency holds every step: the tune is an offset write.
        v1::Capture cap;
        cap.set_capture_id("cap_1");
        // With the centre on the shown frequency, the offset written equals the distance stepped:
        // 2,500 Hz for the first row.
        cap.set_center_hz(c.shownHz);
        cap.set_sample_rate(2'400'000);
        v1::Channel ch;
        ch.set_channel_id("chan_1");
        ch.set_capture_id("cap_1");
        ch.set_bandwidth_hz(100);
        local.holdLive(s, cap, ch);
        s.f_.writes = WriteCoalescer::make(std::chrono::milliseconds(1), stream.stream());
        if (c.bandStep) {
            Band b;
            b.name = "Test band";
            b.minHz = 0;
            // The band reaches from 0 to 1 GHz, so every frequency in the table lies inside it.
            b.maxHz = 1'000'000'000;
            b.stepHz = *c.bandStep;
            s.f_.bands.push_back(b);
            // A band is selected by its name, which serves as its id.
            s.store(Field::selectedBandID, s.f_.selectedBandID, std::optional<std::string>("Test band"));
        }
        s.store(Field::requestedHz, s.f_.requestedHz, std::optional<uint64_t>(c.shownHz));
        s.step(c.direction, c.fine);
        // The requested frequency is set at once, while the write goes out later through the
        // writer and has to be awaited.
        EXPECT_EQ(s.fields().requestedHz, c.tuned);
        ASSERT_TRUE(stream.awaitWrites(1));
        s.f_.writes->stop();
        // Both sides are cast to signed before subtracting. A step down gives a negative offset,
        // such as 0 - 5,000, which would wrap in unsigned arithmetic.
        EXPECT_EQ(stream.writes().back().offset_hz(), static_cast<int64_t>(c.tuned) - static_cast<int64_t>(c.shownHz));
    }
    // Nothing shown: nothing tuned.
    OpenSession& s = h.open();
    s.step(1, false);
    s.step(-1, true);
    EXPECT_TRUE(linesOf(h, "tune").empty());
    EXPECT_EQ(s.fields().requestedHz, std::nullopt);
}

TEST_F(OperationsTest, TuneInsideTheCaptureWritesTheOffset) {
    OpenSession& s = h.open();
    // 2.4 MHz around 446 MHz with a 12.5 kHz channel: usable 444.8125 ... 447.1875 MHz.
    hold(s, 446'000'000, 0);
    // The writer keeps only the newest value of a parameter: each write is awaited before the next.
    s.tune(446'100'000, false);
    ASSERT_TRUE(writes.awaitWrites(1));
    s.tune(444'812'500, false); // the lowest usable frequency, included
    ASSERT_TRUE(writes.awaitWrites(2));
    s.tune(447'187'500, true); // the highest, from a drag: no offset line
    // The outer two are the edges of the usable range: half the rate less the channel's width,
    // 1,200,000 - 12,500 = 1,187,500 Hz on either side. Both edges count as inside.
    EXPECT_EQ(offsets(s, 3), (std::vector<int64_t>{100'000, -1'187'500, 1'187'500}));
    EXPECT_EQ(linesOf(h, "tune"),
              (std::vector<std::string>{"446100000 Hz (offset 100000)", "444812500 Hz (offset -1187500)"}));
    EXPECT_EQ(s.fields().notice, std::nullopt);
    // A drag leaves out the log line but still updates the requested frequency.
    EXPECT_EQ(s.fields().requestedHz, 447'187'500u);
}

TEST_F(OperationsTest, TuneIsJudgedAgainstACentreInFlight) {
    OpenSession& s = h.open();
    hold(s, 446'000'000, 0);
    // Puts a retune to 450 MHz in flight while the mirror still shows 446 MHz. Measured from the
    // new centre, 449 MHz is an offset of -1,000,000; from the old one it would be 3,000,000 and
    // outside the capture.
    s.f_.retunes.hold(450'000'000);
    s.tune(449'000'000, false);
    EXPECT_EQ(offsets(s, 1), std::vector<int64_t>{-1'000'000});
}

TEST_F(OperationsTest, TuneWithoutCaptureChannelOrWriterDoesNothing) {
    OpenSession& s = h.open();
    // Nothing is held and no writer exists, so the tune leaves no line, no notice and not even a
    // requested frequency.
    s.tune(446'000'000, false);
    EXPECT_TRUE(h.log->lines().empty());
    EXPECT_EQ(s.fields().notice, std::nullopt);
    EXPECT_EQ(s.fields().requestedHz, std::nullopt);
}

TEST_F(OperationsTest, TuneDuringASweepWaitsForItsEnd) {
    OpenSession& s = h.open();
    hold(s, 446'000'000, 0);
    SweepState sweep;
    sweep.jobID = "job_1";
    // A sweep in the session's state is enough to make tunes wait; no job has to run.
    s.store(Field::sweep, s.f_.sweep, std::optional(sweep));
    // The second tune takes the place of the first. Only one is ever waiting, and the log line
    // says when an earlier one was replaced.
    s.tune(446'100'000, true);
    s.tune(446'200'000, false);
    EXPECT_EQ(linesOf(h, "sweep"), (std::vector<std::string>{
                                       "tune to 446100000 Hz waits for the sweep to stop",
                                       "tune to 446200000 Hz waits for the sweep to stop, in place of what waited before",
                                   }));
    // The sweep ends: the newest tune runs, plainly.
    s.f_.sweep->restored = true;
    ASSERT_TRUE(s.f_.afterSweep);
    // The waiting tune is moved out before it runs, which leaves the slot empty. One write in all,
    // the 200,000 of the second tune, shows that the first was really dropped.
    auto after = std::exchange(s.f_.afterSweep, {});
    after();
    EXPECT_EQ(offsets(s, 1), std::vector<int64_t>{200'000});
    EXPECT_EQ(linesOf(h, "tune").back(), "446200000 Hz (offset 200000)");
}

// In the library, a key is offered to the text field first, and moves the selection or plays only
// if the field does not take it. In the radio the field is not asked at all, even when it would
// take the key.
TEST_F(OperationsTest, KeysTuneInTheRadioAndGoToTheLibraryOrItsTextField) {
    struct Case {
        const char* what;
        WindowPlace place;
        bool fieldTakes;
        bool space; // else the right arrow
        std::vector<std::string> lines;
        std::vector<AppSession::TextKey> offered;
        std::string selected = "corv://recordings/job_a/1"; // the library's part afterwards
    };
    using K = AppSession::TextKey;
    // The right arrow moves the selection from part 1 to part 2 in one row only, the one where the
    // library is shown and the field refuses the key. The radio rows expect an empty log, so
    // setting the radio place must write no line.
    const Case cases[] = {
        {"radio arrow tunes (no capture: nothing to move)", WindowPlace::radio, false, false, {}, {}},
        {"radio arrow ignores fields", WindowPlace::radio, true, false, {}, {}},
        {"library arrow steps parts", WindowPlace::library, false, false, {"session: place: library"}, {K::right},
         "corv://recordings/job_a/2"},
        {"library field takes the arrow", WindowPlace::library, true, false, {"session: place: library"}, {K::right}},
        {"library space plays", WindowPlace::library, false, true, {"session: place: library"}, {K::space}},
        {"library field takes the space", WindowPlace::library, true, true, {"session: place: library"}, {K::space}},
        {"radio space without daemon does nothing", WindowPlace::radio, true, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionHarness local;
        OpenSession& s = local.open();
        std::vector<K> offered;
        // Stands in for the window's text field: it notes each key offered and answers whether the
        // field used it.
        s.textFieldKeys = [&](K key) {
            offered.push_back(key);
            return c.fieldTakes;
        };
        s.setPlace(c.place);
        s.store(Field::requestedHz, s.f_.requestedHz, std::optional<uint64_t>(446'000'000));
        RecordingPart one, two;
        one.part = 1;
        two.part = 2;
        // Two parts are needed for the right arrow to have somewhere to go from the selected part
        // 1.
        RecordingManifest m = testing::manifestOf("job_a", {one, two});
        m.uri = "corv://recordings/job_a";
        s.f_.manifests["job_a"] = m;
        s.f_.selectedPartURI = "corv://recordings/job_a/1";
        if (c.space) {
            s.pressSpace();
        } else {
            s.pressArrow(1);
        }
        // Compares the whole log, not one category, so an unexpected line from any source fails
        // the row.
        EXPECT_EQ(local.log->lines(), c.lines);
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(s.fields().selectedPartURI, c.selected);
    }
    // The left arrow is offered as left.
    OpenSession& s = h.open();
    std::vector<K> offered;
    s.textFieldKeys = [&](K key) {
        offered.push_back(key);
        return true;
    };
    s.setPlace(WindowPlace::library);
    s.pressArrow(-1);
    // The key was taken by the field, and it arrived as left: the sign of the direction is carried
    // over to the key offered.
    EXPECT_EQ(offered, std::vector<K>{K::left});
}

TEST_F(OperationsTest, TogglesFlipStoreAndLog) {
    OpenSession& s = h.open();
    ASSERT_TRUE(s.fields().inspectorShown);
    ASSERT_FALSE(s.fields().assistantShown);
    s.toggleInspector();
    s.toggleAssistant();
    EXPECT_FALSE(s.fields().inspectorShown);
    EXPECT_TRUE(s.fields().assistantShown);
    s.toggleInspector();
    s.toggleAssistant();
    EXPECT_EQ(linesOf(h, "session"), (std::vector<std::string>{"inspector hidden", "assistant shown",
                                                               "inspector shown", "assistant hidden"}));
    // Each toggle writes its new value to the preferences, so four toggles give four writes even
    // though both panes end as they began.
    EXPECT_EQ(h.preferences->writes,
              (std::vector<std::string>{"inspectorShown=false", "assistantShown=true", "inspectorShown=true",
                                        "assistantShown=false"}));
    const auto announced = h.settle();
    // Four changes before one settle are merged into a single announcement that names both fields.
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_TRUE(announced[0].contains(Field::inspectorShown));
    EXPECT_TRUE(announced[0].contains(Field::assistantShown));
}

TEST_F(OperationsTest, ZoomSetsTheSpanAroundTheTunedFrequencyOrTheMiddle) {
    OpenSession& s = h.open();
    s.f_.bands.clear(); // no band: the view is the capture's span
    hold(s, 100'000'000, 300'000);
    // With no band and no zoom set, the view is the whole capture, 98.8 to 101.2 MHz. The channel
    // at 100.3 MHz is inside it, so zooming centres there.
    const auto before = s.visibleRange();
    ASSERT_TRUE(before);
    ASSERT_EQ(before->upper - before->lower, 2'400'000u);
    // Halves the span to 1,200,000 Hz and moves the centre to the tuned frequency, not to the
    // middle of the old view.
    s.stepZoom(AppSession::zoomIn);
    EXPECT_EQ(s.fields().viewSpanHz, 1'200'000u);
    EXPECT_EQ(s.fields().viewCentreHz, 100'300'000u);
    s.stepZoom(AppSession::zoomOut);
    EXPECT_EQ(s.fields().viewSpanHz, 2'400'000u);
    s.stepZoom(AppSession::zoomOut); // never wider than the capture
    EXPECT_EQ(s.fields().viewSpanHz, 2'400'000u);
    EXPECT_EQ(linesOf(h, "view"), (std::vector<std::string>{"span 1200000 Hz around 100300000 Hz",
                                                            "span 2400000 Hz around 100300000 Hz",
                                                            "span 2400000 Hz around 100300000 Hz"}));
    // The tuned frequency outside the shown range: around the middle of it.
    s.store(Field::viewSpanHz, s.f_.viewSpanHz, std::optional<uint64_t>(200'000));
    // About 98.9 to 99.1 MHz, well below the channel at 100.3 MHz. The odd centre also makes the
    // middle of the range a matter of integer division.
    s.store(Field::viewCentreHz, s.f_.viewCentreHz, std::optional<uint64_t>(99'000'001));
    const auto shown = s.visibleRange();
    ASSERT_TRUE(shown);
    ASSERT_FALSE(shown->lower <= 100'300'000 && 100'300'000 <= shown->upper);
    // The caller passes the function that computes the new span. This one returns the span
    // unchanged, so only the centre can move, and it checks the bin count handed to it on the way.
    s.stepZoom([](uint64_t span, uint64_t, int64_t bins) {
        EXPECT_EQ(bins, 2048);
        return span;
    });
    EXPECT_EQ(s.fields().viewCentreHz, (shown->lower + shown->upper) / 2);
    // Without a capture nothing changes and nothing is logged.
    SessionHarness bare;
    OpenSession& none = bare.open();
    none.stepZoom(AppSession::zoomIn);
    EXPECT_EQ(none.fields().viewSpanHz, std::nullopt);
    EXPECT_TRUE(linesOf(bare, "view").empty());
}

TEST_F(OperationsTest, AnsweringTheRetuneQuestionRunsOneActionOnce) {
    struct Case {
        bool moveAnyway;
        const char* line;
        std::vector<std::string> ran;
    };
    const Case cases[] = {
        {true, "moved anyway", {"proceed"}},
        {false, "move cancelled; the radio stays", {"cancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SessionHarness local;
        OpenSession& s = local.open();
        // Each callback adds its own name, so the list shows both which action ran and that it ran
        // once.
        std::vector<std::string> ran;
        RetuneQuestion q;
        q.id = "q1";
        q.words = "Moving stops the recording";
        q.proceedLabel = "Move anyway";
        q.proceed = [&] { ran.push_back("proceed"); };
        q.cancel = [&] { ran.push_back("cancel"); };
        s.store(Field::retuneQuestion, s.f_.retuneQuestion, std::optional(q));
        // Clears the announcement of the question being stored, so the one counted below comes
        // from the answer.
        local.settle();
        s.answerRetune(c.moveAnyway);
        EXPECT_FALSE(s.fields().retuneQuestion);
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(linesOf(local, "record"), std::vector<std::string>{c.line});
        const auto announced = local.settle();
        ASSERT_EQ(announced.size(), 1u);
        EXPECT_TRUE(announced[0].contains(Field::retuneQuestion));
        // A second answer finds no question.
        s.answerRetune(!c.moveAnyway);
        // The second call asks for the opposite action. The list and the log staying as they were
        // shows that the question was gone after the first answer.
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(linesOf(local, "record").size(), 1u);
    }
}

// With no click held, the record switch shows whether a record job runs.
TEST_F(OperationsTest, TheRecordSwitchWithoutAClickShowsWhetherAJobRuns) {
    OpenSession& s = h.open();
    // The presence of a job decides, not its contents: an empty job still counts as running.
    EXPECT_FALSE(s.switchOn(446'000'000, v1::NFM, std::nullopt));
    EXPECT_TRUE(s.switchOn(446'000'000, v1::NFM, v1::Job()));
}

TEST_F(OperationsTest, DismissingTheUpdateStripAnnouncesOnlyAChange) {
    OpenSession& s = h.open();
    s.dismissEngineUpdate();
    EXPECT_TRUE(h.settle().empty()) << "already false: nothing announced";
    s.store(Field::engineUpdatePending, s.f_.engineUpdatePending, true);
    // Drops the announcement made by storing the flag, so the single one below belongs to the
    // dismissal.
    h.settle();
    s.dismissEngineUpdate();
    EXPECT_FALSE(s.fields().engineUpdatePending);
    const auto announced = h.settle();
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_TRUE(announced[0].contains(Field::engineUpdatePending));
}

// Only the restart case does anything in the session; the other two reasons must leave both fields
// alone.
TEST_F(OperationsTest, TheEmptyCardsButtonRestartsOnlyForARestartableUnit) {
    struct Case {
        DaemonAgent::Unreachable why;
        bool restarts;
    };
    const Case cases[] = {
        {DaemonAgent::Unreachable::restartEngine, true},
        {DaemonAgent::Unreachable::startByHand, false},
        {DaemonAgent::Unreachable::openLoginItems, false},
    };
    for (const Case& c : cases) {
        SessionHarness local;
        OpenSession& s = local.open();
        s.runEmptyAction(c.why);
        // Without an agent the restart fails in its own words; a button that does nothing says nothing.
        if (c.restarts) {
            // The restart ends later, through the queue, so the error is waited for. The other
            // cases have nothing to wait for and are only settled.
            ASSERT_TRUE(local.queue->runUntil([&] { return s.fields().lastError.has_value(); }, std::chrono::seconds(20)));
        } else {
            local.settle();
        }
        EXPECT_EQ(s.fields().lastError.has_value(), c.restarts);
        // The flag is set here although the restart ended in an error, so it tells that a restart
        // was asked for, not that it worked.
        EXPECT_EQ(s.fields().engineRestarted, c.restarts);
    }
}

// Against the in-process fake daemon.
struct DaemonOperationsTest : OperationsTest {
    tools::testing::TuneFake fake;

    std::shared_ptr<DaemonConnection> dial() { return DaemonConnection::open(fake.socketPath(), ClientIdentity::app()); }
    // Runs the queue until the task is done, with a limit of 20 seconds so that a task that never
    // ends fails instead of hanging. It returns void because ASSERT_TRUE needs that.
    template <class T> void await(const Task<T>& task) {
        ASSERT_TRUE(h.queue->runUntil([&] { return task.done(); }, std::chrono::seconds(20)));
    }
    // A sink of the window on the held channel, in the mirror and in the fake.
    void ownSink(OpenSession& s) {
        // The sink has to exist in three places: in the fake, so a detach finds it; in the mirror
        // state, so the session sees it playing; and as the held sink, so it counts as the
        // window's own.
        v1::Sink sink;
        sink.set_sink_id("snk_1");
        sink.set_channel_id("chan_1");
        sink.mutable_system_audio();
        fake.edit([&](v1::GetStateResponse& st) { *st.add_sinks() = sink; });
        MirrorState m = s.fields().state;
        m.sinks.push_back(sink);
        s.store(Field::state, s.f_.state, m);
        HeldObject<v1::Sink> held;
        held.adopted("snk_1", h.now());
        s.store(Field::heldSink, s.f_.heldSink, held);
    }
};

TEST_F(DaemonOperationsTest, MuteDetachesTheOwnSinkAndUnmuteAttachesOneAtTheVolume) {
    OpenSession& s = h.open();
    hold(s, 446'000'000, 0);
    s.f_.daemon = dial();
    ownSink(s);
    ASSERT_FALSE(s.isMuted());
    await(s.toggleMute());
    EXPECT_TRUE(s.fields().muted);
    EXPECT_EQ(fake.calls(), std::vector<std::string>{"DetachSink snk_1"});
    // One entry per call, telling whether it carried a deadline. The detach is made without one,
    // so it waits for the daemon as long as needed.
    EXPECT_EQ(fake.deadlines("DetachSink"), std::vector<bool>{false});
    // The mirror lets the sink go.
    MirrorState m = s.fields().state;
    // No mirror runs in this test, so the test itself removes the detached sink from the state
    // before the unmute.
    m.sinks = {};
    s.store(Field::state, s.f_.state, m);
    s.f_.volume = 0.25;
    v1::AttachSinkRequest asked;
    // Keeps a copy of the request and returns no status, which leaves the fake to answer as usual
    // with a new sink.
    fake.onAttachSink = [&](grpc::ServerContext*, const v1::AttachSinkRequest& r) -> std::optional<grpc::Status> {
        asked = r;
        return std::nullopt;
    };
    await(s.toggleMute());
    EXPECT_FALSE(s.fields().muted);
    EXPECT_EQ(fake.calls(), (std::vector<std::string>{"DetachSink snk_1", "AttachSink"}));
    EXPECT_EQ(asked.channel_id(), "chan_1");
    EXPECT_DOUBLE_EQ(asked.sink().system_audio().volume(), 0.25);
    // The id comes from the daemon's reply, so the window now holds the sink it was given and a
    // later mute can detach it.
    EXPECT_EQ(s.fields().heldSink.id, "snk_new1");
    EXPECT_EQ(linesOf(h, "session"), (std::vector<std::string>{"muted: sink snk_1 detached", "unmuted: sink attached"}));
    EXPECT_EQ(s.fields().lastError, std::nullopt);
}

TEST_F(DaemonOperationsTest, AMuteTheDaemonRefusesBecomesTheLastError) {
    OpenSession& s = h.open();
    hold(s, 446'000'000, 0);
    s.f_.daemon = dial();
    ownSink(s);
    fake.edit([](v1::GetStateResponse& st) { st.clear_sinks(); }); // the fake no longer knows it
    await(s.toggleMute());
    // The refused detach leaves the window unmuted and writes no "muted" line; the reason is found
    // only in the last error.
    EXPECT_FALSE(s.fields().muted);
    ASSERT_TRUE(s.fields().lastError);
    EXPECT_EQ(s.fields().lastError->code(), "SINK_NOT_FOUND");
    EXPECT_TRUE(linesOf(h, "session").empty());
}

// A failed unmute holds no sink and leaves no attach pending, or the window would never take
// its own sinks back again.
TEST_F(DaemonOperationsTest, AnUnmuteThatFailsHoldsNothingAndShowsWhy) {
    enum class Failing { refused, closed, noThread };
    struct Case {
        const char* what;
        Failing how;
        std::string code;
        std::vector<std::string> calls;
        std::string message; // checked when not empty
    };
    // The call list shows how far each case gets: only the refusal reaches the daemon, while a
    // closed link or a missing thread fails before anything is sent.
    const Case cases[] = {
        {"the daemon refuses", Failing::refused, "CHANNEL_NOT_FOUND", {"AttachSink"}, ""},
        {"the link was closed", Failing::closed, CorvaneError::canceled, {}, ""},
        // As at the process's thread limit: the call fails in words, and nothing crashes.
        {"no thread starts for the call",
         Failing::noThread,
         CorvaneError::unknown,
         {},
         "the app could not start a thread for the call: Resource temporarily unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tools::testing::TuneFake local;
        SessionHarness lh;
        if (c.how == Failing::noThread) {
            // Replaces the pool before the session is opened, with one whose start function throws
            // the error std::thread raises when the system has no thread to give.
            lh.waits = std::make_shared<CallPool>(CallPool::ThreadEach{
                "corvane.wait", [](std::function<void()>) -> std::thread {
                    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
                }});
        }
        OpenSession& s = lh.open();
        lh.hold(s, "cap_1", "chan_1");
        MirrorState m = s.fields().state;
        v1::Capture cap;
        cap.set_capture_id("cap_1");
        cap.set_center_hz(446'000'000);
        cap.set_sample_rate(960'000);
        m.captures.push_back(cap);
        v1::Channel ch;
        ch.set_channel_id("chan_1");
        ch.set_capture_id("cap_1");
        m.channels.push_back(ch);
        s.store(Field::state, s.f_.state, m);
        s.f_.daemon = DaemonConnection::open(local.socketPath(), ClientIdentity::app());
        // Set directly, so the toggle below is an unmute without a mute having to succeed first.
        s.f_.muted = true;
        local.onAttachSink = [](grpc::ServerContext* ctx, const v1::AttachSinkRequest& r) -> std::optional<grpc::Status> {
            return tools::testing::daemonRefusal(ctx, "CHANNEL_NOT_FOUND", "no such channel", r.channel_id());
        };
        if (c.how == Failing::closed) {
            // Closed but not removed: the session still has a connection object, and the call on
            // it ends as canceled.
            s.f_.daemon->close();
        }
        const Task<> unmute = s.toggleMute();
        ASSERT_TRUE(lh.queue->runUntil([&] { return unmute.done(); }, std::chrono::seconds(20)));
        // The muted flag is cleared even though the attach failed, so the window does not go back
        // to muted. The two checks after it show that no attach is left pending and no sink is
        // held.
        EXPECT_FALSE(s.fields().muted);
        EXPECT_FALSE(s.fields().attachingSink);
        EXPECT_FALSE(s.fields().heldSink.id.has_value());
        ASSERT_TRUE(s.fields().lastError);
        EXPECT_EQ(s.fields().lastError->code(), c.code);
        if (!c.message.empty()) {
            EXPECT_EQ(s.fields().lastError->message(), c.message);
        }
        EXPECT_EQ(local.calls(), c.calls);
        EXPECT_TRUE(linesOf(lh, "session").empty());
        s.stop();
    }
}

// The end of a channel another client's change asked for waits for the daemon however long it
// takes; a channel already gone is no failure, a call that could not be made is logged.
TEST_F(DaemonOperationsTest, AChannelEndedForTheFollowerWaitsForTheDaemonAndSaysOnlyWhatWentWrong) {
    struct Case {
        const char* what;
        std::string channel;
        bool closed; // the link closed before the call
        std::vector<std::string> calls;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"the daemon has it", "chan_2", false, {"DestroyChannel"}, {}},
        {"already gone", "chan_gone", false, {"DestroyChannel"}, {}},
        {"the link was closed",
         "chan_2",
         true,
         {},
         {"channel chan_2 not ended: the connection to the daemon is closed [CANCELED]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tools::testing::TuneFake local;
        // A channel the session does not hold. It is named only in the call, as one another
        // client's change would leave behind.
        v1::Channel theirs;
        theirs.set_channel_id("chan_2");
        theirs.set_capture_id("cap_1");
        local.edit([&](v1::GetStateResponse& st) { *st.add_channels() = theirs; });
        SessionHarness lh;
        OpenSession& s = lh.open();
        s.f_.daemon = DaemonConnection::open(local.socketPath(), ClientIdentity::app());
        if (c.closed) {
            s.f_.daemon->close();
        }
        const Task<> ending = s.destroyChannel(c.channel);
        ASSERT_TRUE(lh.queue->runUntil([&] { return ending.done(); }, std::chrono::seconds(20)));
        EXPECT_EQ(local.calls(), c.calls);
        // As many false entries as calls expected, so every destroy went out without a deadline.
        // For the closed link both lists are empty.
        EXPECT_EQ(local.deadlines("DestroyChannel"), std::vector<bool>(c.calls.size(), false));
        // The row for the channel already gone expects a call but no line: the daemon's answer
        // that it does not know the channel counts as the wanted result.
        EXPECT_EQ(linesOf(lh, "session"), c.lines);
        s.stop();
    }
}

TEST_F(DaemonOperationsTest, MuteDoesNothingWithoutChannelOrWhenAnotherClientPlaysIt) {
    OpenSession& s = h.open();
    s.f_.daemon = dial();
    // No channel is held yet, so the toggle ends without a call although the daemon is connected.
    await(s.toggleMute());
    hold(s, 446'000'000, 0);
    // Another client's sink plays the channel: nothing of the window's to mute.
    v1::Sink theirs;
    theirs.set_sink_id("snk_theirs");
    theirs.set_channel_id("chan_1");
    theirs.mutable_system_audio();
    MirrorState m = s.fields().state;
    m.sinks.push_back(theirs);
    s.store(Field::state, s.f_.state, m);
    // The toggle is tried only when the session agrees that the sound is played elsewhere;
    // otherwise the test fails with a message that names the real cause.
    if (s.audioElsewhere()) {
        await(s.toggleMute());
        EXPECT_TRUE(fake.calls().empty());
    } else {
        ADD_FAILURE() << "another client's sink should count as elsewhere";
    }
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(DaemonOperationsTest, RecordingsFolderIsTheDaemonsElseTheDataFolderElseANotice) {
    // The process id in the name keeps test processes that run at the same time apart. A folder
    // left by an earlier run under the same id is removed first.
    const std::filesystem::path home = std::filesystem::temp_directory_path() / ("corvane-ops-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    h.environment["HOME"] = home.string();
    // With this variable gone, the data folder is derived from HOME as .local/share, which the
    // test has just pointed into its own directory.
    h.environment.erase("XDG_DATA_HOME");
    OpenSession& s = h.open();
    const auto opened = [&] { return h.desktop->asks(); };
    const std::string nothing = "Nothing has been recorded yet. Record Transmissions (Ctrl+R) records the tuned channel.";
    // Nothing recorded anywhere; a regular file where the folder would be is not opened either.
    await(s.showRecordingsInFinder());
    EXPECT_EQ(s.fields().notice, nothing);
    const std::filesystem::path local = home / ".local/share/Corvane/recordings";
    std::filesystem::create_directories(local.parent_path());
    std::ofstream(local) << "#!/bin/sh\n";
    // Clears the first notice, so finding the same words again proves that the second attempt set
    // them.
    s.setNotice(std::nullopt);
    await(s.showRecordingsInFinder());
    EXPECT_EQ(s.fields().notice, nothing);
    EXPECT_TRUE(opened().empty());
    // The data folder exists: it is opened.
    std::filesystem::remove(local);
    std::filesystem::create_directories(local);
    await(s.showRecordingsInFinder());
    // The whole list holds one entry, so the two attempts before it asked the desktop for nothing.
    EXPECT_EQ(opened(), std::vector<std::string>{"open " + local.string()});
    // The daemon lists a recording: the folder above the one it resolves to.
    const std::filesystem::path store = home / "store";
    // A folder outside the data folder, so the path opened tells which of the two sources was
    // used. The daemon resolves to store/rec_1 and the session opens its parent, store.
    std::filesystem::create_directories(store / "rec_1");
    s.f_.daemon = dial();
    v1::Resource rec;
    rec.set_uri("corv://recordings/rec_1");
    rec.set_kind(v1::RECORDING);
    fake.recordings({rec});
    fake.recordingDir((store / "rec_1").string());
    await(s.showRecordingsInFinder());
    EXPECT_EQ(opened().back(), "open " + store.string());
    EXPECT_EQ(linesOf(h, "record").back(), "opened " + store.string());
    // It cannot resolve it: the refusal is the notice and the data folder is opened.
    fake.recordingDir("");
    await(s.showRecordingsInFinder());
    EXPECT_EQ(opened().back(), "open " + local.string());
    // The refusal is shown although a folder was opened, so the user learns that this is not the
    // daemon's own answer.
    EXPECT_EQ(s.fields().notice, "no recording corv://recordings/rec_1");
    // The file manager fails: said, not claimed as opened.
    h.desktop->openFails = "xdg-open ended with status 4";
    await(s.showRecordingsInFinder());
    EXPECT_EQ(s.fields().notice, "Could not open the recordings folder: xdg-open ended with status 4");
    std::filesystem::remove_all(home);
}

TEST_F(DaemonOperationsTest, RevealSelectsTheFileAndFallsBackOnlyToItsFolder) {
    const std::filesystem::path store = std::filesystem::temp_directory_path() / ("corvane-reveal-" + std::to_string(::getpid()));
    std::filesystem::create_directories(store / "rec_1");
    const std::string part = (store / "rec_1" / "part1.wav").string();
    std::ofstream(part) << "RIFF";
    // Resolves exactly one URI and refuses the others, which gives the last row its unknown
    // recording.
    fake.onResolve = [&](const std::string& uri) -> std::optional<std::string> {
        return uri == "corv://recordings/rec_1/1" ? std::optional(part) : std::nullopt;
    };
    struct Case {
        const char* name;
        std::string uri;
        std::optional<std::string> revealFails;
        std::optional<std::string> openFails;
        std::vector<std::string> asks;
        std::string line;
        std::optional<std::string> notice;
    };
    const std::string folder = (store / "rec_1").string();
    // The rows go through the fallbacks in order: the file is revealed; if that fails its folder
    // is opened; if that fails too a notice appears. A file shown by its folder is only logged,
    // with no notice. An address the daemon cannot resolve never reaches the desktop.
    const Case cases[] = {
        {"selected", "corv://recordings/rec_1/1", std::nullopt, std::nullopt, {"reveal " + part}, "revealed " + part,
         std::nullopt},
        {"its folder instead", "corv://recordings/rec_1/1", "no file manager", std::nullopt,
         {"reveal " + part, "open " + folder}, part + " not revealed: no file manager; opened " + folder, std::nullopt},
        {"neither", "corv://recordings/rec_1/1", "no file manager", "xdg-open could not be run",
         {"reveal " + part, "open " + folder}, part + " not revealed: no file manager; xdg-open could not be run",
         "Could not show the file: xdg-open could not be run"},
        {"unknown to the daemon", "corv://recordings/rec_9/1", std::nullopt, std::nullopt, {},
         "corv://recordings/rec_9/1 not resolved: JOB_NOT_FOUND no recording corv://recordings/rec_9/1",
         "no recording corv://recordings/rec_9/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new desktop for each row, set before the session is opened, so the list of asks starts
        // empty. The log is shared by all rows, so only its last line is compared.
        h.desktop = std::make_shared<testing::FakeDesktopShell>();
        OpenSession& r = h.open();
        r.f_.daemon = dial();
        h.desktop->revealFails = c.revealFails;
        h.desktop->openFails = c.openFails;
        await(r.revealInFinder(c.uri));
        EXPECT_EQ(h.desktop->asks(), c.asks);
        EXPECT_EQ(linesOf(h, "record").back(), c.line);
        EXPECT_EQ(r.fields().notice, c.notice);
    }
    std::filesystem::remove_all(store);
}

TEST_F(DaemonOperationsTest, ADeleteClearsOnlyItsOwnQueueAndSelectionAndAlwaysLists) {
    struct Case {
        const char* name;
        std::string queued;
        std::optional<std::string> selected;
        bool queueCleared;
        bool selectionCleared;
    };
    // A selected part belongs to the recording when its address is the recording's with a part
    // number after it: rec_1/2 is cleared with rec_1, while rec_2/1 and the plain text "notes"
    // stay.
    const Case cases[] = {
        {"its own", "corv://recordings/rec_1", "corv://recordings/rec_1/2", true, true},
        {"another's", "corv://recordings/rec_2", "corv://recordings/rec_2/1", false, false},
        {"a text that is no part", "corv://recordings/rec_2", "notes", false, false},
        {"nothing selected", "corv://recordings/rec_2", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v1::Resource rec;
        rec.set_uri("corv://recordings/rec_1");
        rec.set_kind(v1::RECORDING);
        rec.set_size_bytes(4096);
        // Put back for every row, because the delete of the row before removed it from the fake.
        fake.recordings({rec});
        const size_t lists = fake.count("ListResources");
        OpenSession& s = h.open();
        s.f_.daemon = dial();
        s.f_.partPlayback.queue.recordingURI = c.queued;
        // The queue gets an address, a pending part and an active mark, so it counts as empty only
        // when the delete has really cleared it.
        s.f_.partPlayback.queue.pending = {c.queued + "/3"};
        s.f_.partPlayback.queue.active = true;
        s.f_.selectedPartURI = c.selected;
        await(s.deleteRecording("corv://recordings/rec_1"));
        EXPECT_EQ(s.fields().partPlayback.queue.isEmpty(), c.queueCleared);
        // With nothing selected the field is empty before and after, so that row expects emptiness
        // without anything having been cleared.
        EXPECT_EQ(!s.fields().selectedPartURI.has_value(), c.selectionCleared || !c.selected);
        EXPECT_EQ(linesOf(h, "record").back(), "deleted corv://recordings/rec_1: 4096 bytes freed");
        // The listing follows in the background after the delete's task is done, so it is waited
        // for. It is expected in every row, whatever was queued or selected.
        ASSERT_TRUE(h.queue->runUntil([&] { return fake.count("ListResources") == lists + 1; }));
    }
    // A second delete is refused: said, and nothing else changes or lists.
    OpenSession& s = h.open();
    s.f_.daemon = dial();
    // A part of the very recording to be deleted. A delete that succeeds would clear it, so its
    // staying shows that the refusal left the selection alone.
    s.f_.selectedPartURI = "corv://recordings/rec_1/1";
    const size_t lists = fake.count("ListResources");
    await(s.deleteRecording("corv://recordings/rec_1"));
    EXPECT_EQ(s.fields().notice, "Could not delete the recording: no recording corv://recordings/rec_1");
    EXPECT_EQ(s.fields().selectedPartURI, "corv://recordings/rec_1/1");
    // Runs whatever is queued before the count is compared, so a listing wrongly asked for would
    // have had its chance to start.
    h.queue->runQueued();
    EXPECT_EQ(fake.count("ListResources"), lists);
    s.stop();
}

} // namespace
} // namespace corvane::app
