/*
 * Drives band sweeps, and what is done with their hits, through a session connected to a fake
 * daemon. Calls such as StartJob and CancelJob go to the fake, which counts them, while the test
 * edits the session's mirror by hand to report what the daemon would. Because calls are answered
 * off the main thread, a test runs the queue until a condition holds before it checks anything
 * that depends on an answer. The session's log lines then show which path was taken and in what
 * order. The bookmark tests use a real file in a temporary folder.
 */
#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "TempDir.hpp"
#include "TuningFixture.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace corvane::app {
namespace sweep_tests {

namespace v1 = corvane::v1;
using testing::OpenSession;
using testing::plainBand;
using Strings = std::vector<std::string>;

// Matches whole lines. Checks that know just the start of a line use rfind(text, 0) == 0 instead.
bool has(const Strings& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct SessionSweepTest : testing::TuningFixture {
    const Band hundred = plainBand("Hundred", 99'000'000, 101'000'000);
    const Band marine = plainBand("Marine", 156'000'000, 162'000'000);

    // The window listens on cap_1 at 100 MHz, inside the band Hundred, in the fake and in the mirror.
    OpenSession& listening() {
        OpenSession& s = open();
        s.f_.bands = {hundred, marine};
        const v1::Capture cap = capture(100'000'000);
        const v1::Channel ch = channel(0);
        fake.edit([&](v1::GetStateResponse& st) {
            *st.add_captures() = cap;
            *st.add_channels() = ch;
        });
        holding(s, cap, ch);
        return s;
    }
};

// Follows one sweep from start to end: the channel is removed, the job starts, a second press asks
// for the stop, and the cancelled job brings the listening back. The cases differ in whether a
// bookmark sits at the tuned frequency; if so, the resume goes through the bookmark and not the
// band.
TEST_F(SessionSweepTest, ASweepPausesTheChannelAndCancelledPutsItBack) {
    struct Case {
        const char* name;
        bool bookmarked; // a bookmark at the tuned frequency
        std::string resumed;
    };
    const std::vector<Case> cases = {
        {"band", false, "resuming Hundred at 100000000 Hz"},
        {"bookmark", true, "resuming bookmark Hundred Ch at 100000000 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These locals hide the fixture's members of the same names, so the call counts start from
        // zero in each case.
        tools::testing::TuneFake fake;
        testing::SessionHarness h;
        corvane::testing::TempDir dir{"corv-sweep-resume"};
        OpenSession& s = h.open();
        s.f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
        s.f_.writes = WriteCoalescer::make(std::chrono::milliseconds(1), stream.stream());
        s.f_.bands = {hundred, marine};
        if (c.bookmarked) {
            BookmarkStore store(dir.path() + "/bookmarks.json");
            store.load();
            // The bookmark's frequency equals the centre of 100'000'000 plus the channel's offset
            // of 0, which is how the pause comes to find it.
            store.add("Hundred Ch", 100'000'000, v1::NFM, 12'500);
            s.f_.bookmarks = store;
        }
        const v1::Capture cap = capture(100'000'000);
        const v1::Channel ch = channel(0);
        fake.edit([&](v1::GetStateResponse& st) {
            *st.add_captures() = cap;
            *st.add_channels() = ch;
        });
        mirror(s, [&](MirrorState& m) {
            m.devices.push_back(radio("dev_1"));
            m.captures.push_back(cap);
            m.channels.push_back(ch);
        });
        HeldObject<v1::Capture> heldCap;
        // The window holds objects the daemon already has, so they are taken over by id with no
        // pending copy.
        heldCap.adopted("cap_1", h.now());
        s.store(Field::heldCapture, s.f_.heldCapture, heldCap);
        HeldObject<v1::Channel> heldCh;
        heldCh.adopted("chan_1", h.now());
        s.store(Field::heldChannel, s.f_.heldChannel, heldCh);

        s.scanBand(marine);
        // The sweep exists before its job does. The id is empty until StartJob has answered, so
        // waiting for the sweep alone would end too early.
        ASSERT_TRUE(h.queue->runUntil([&] { return s.fields().sweep && !s.fields().sweep->jobID.empty(); },
                                      std::chrono::seconds(20)));
        EXPECT_EQ(fake.count("DestroyChannel"), 1u);
        // There is one entry for one call, and false means that the call carried no deadline.
        EXPECT_EQ(fake.deadlines("DestroyChannel"), std::vector<bool>{false})
            << "the pause waits for its end";
        ASSERT_EQ(fake.jobStarts().size(), 1u);
        EXPECT_TRUE(fake.jobStarts()[0].has_scan());
        EXPECT_EQ(fake.deadlines("StartJob"), std::vector<bool>{false}) << "the sweep waits for its job";
        const std::string id = s.fields().sweep->jobID;
        ASSERT_TRUE(s.fields().sweep->paused);
        EXPECT_EQ(s.fields().sweep->paused->hz, 100'000'000u);
        EXPECT_EQ(s.fields().sweep->paused->band->name, "Hundred");
        EXPECT_EQ(s.fields().sweep->paused->bookmark.has_value(), c.bookmarked);
        // The window lets go of the removed channel, but what was playing is kept in the sweep's
        // paused record, from which it is resumed.
        EXPECT_FALSE(s.fields().heldChannel.id);
        const Strings started = h.log->linesOf("sweep");
        ASSERT_EQ(started.size(), 2u);
        EXPECT_EQ(started[0], "paused: channel chan_1 removed, capture cap_1 kept");
        // The start and the end of the line are checked apart, which leaves the sweep's figures
        // between them open.
        EXPECT_EQ(started[1].rfind(id + " started: Marine, ", 0), 0u) << started[1];
        EXPECT_NE(started[1].find(" Hz on RTL dev_1, paused at 100000000 Hz"), std::string::npos) << started[1];
        // Brings the mirror in line with the fake, where DestroyChannel has already removed the
        // channel.
        mirror(s, [](MirrorState& m) { m.channels = {}; });

        // The same row again stops it; the daemon's cancel ends it and the listening comes back.
        s.scanBand(marine);
        ASSERT_TRUE(
            h.queue->runUntil([&] { return fake.count("CancelJob " + id) == 1; }, std::chrono::seconds(20)));
        // The sweep stays in place with the request marked on it. It is cleared when the job is
        // seen to end, not when the cancel is sent.
        EXPECT_TRUE(s.fields().sweep->stopAsked);
        // Further presses while the stop is pending send no second cancel.
        s.scanBand(marine);
        v1::Job job;
        job.set_job_id(id);
        job.set_state(v1::CANCELLED);
        job.set_status_detail("cancelled");
        // Touching the submessage sets its presence, which makes this a scan job even though
        // nothing is filled in.
        job.mutable_scan();
        mirror(s, [&](MirrorState& m) { m.jobs.push_back(job); });
        s.followScanJob();
        // Waiting for the sweep to clear is not enough: busy must drop as well, so that the
        // listening is back before CreateChannel is counted.
        ASSERT_TRUE(h.queue->runUntil([&] { return !s.fields().sweep && !s.fields().busy; },
                                      std::chrono::seconds(20)));
        const Strings ended = h.log->linesOf("sweep");
        EXPECT_TRUE(has(ended, "stop asked on Marine"));
        EXPECT_TRUE(has(ended, id + " ended: cancelled"));
        EXPECT_TRUE(has(ended, c.resumed));
        EXPECT_EQ(fake.count("CancelJob " + id), 1u);
        EXPECT_EQ(fake.deadlines("CancelJob"), std::vector<bool>{false})
            << "the stop waits for the job's end";
        // The pause kept the capture, so a new channel is all the resume has to create.
        EXPECT_EQ(fake.count("CreateChannel"), 1u);
        EXPECT_EQ(s.fields().selectedBandID, hundred.id());
        s.stop();
    }
}

TEST_F(SessionSweepTest, ARefusedSweepSaysWhyAndSelectsPartOfTheRow) {
    OpenSession& s = open();
    s.f_.bands = {hundred, marine};
    mirror(s, [](MirrorState& m) { m.devices.push_back(radio("dev_1")); });
    // Returning a status makes the fake fail the call with it, so no job ever starts.
    fake.onStartJob = [](grpc::ServerContext*, const v1::StartJobRequest&, v1::Job&) -> std::optional<grpc::Status> {
        return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, "the radio is busy");
    };
    s.scanBand(marine);
    // The refusal clears the sweep and then a selection begins, so the wait also covers busy,
    // which falls when that selection is finished.
    ASSERT_TRUE(h.queue->runUntil([&] { return fake.count("StartJob") == 1 && !s.fields().sweep && !s.fields().busy; },
                                  std::chrono::seconds(20)));
    // No channel was held, so there was nothing to pause.
    EXPECT_EQ(fake.count("DestroyChannel"), 0u);
    const Strings sweep = lines("sweep");
    // Has to be an assertion that ends the test, since the next check reads the first element.
    ASSERT_FALSE(sweep.empty());
    // The log line carries the status code as well as the daemon's message; the notice shown to
    // the user leaves the code out.
    EXPECT_EQ(sweep[0], "refused on Marine: FAILED_PRECONDITION the radio is busy");
    // The refusal is shown; selecting part of the row afterwards shows that band's own notice.
    EXPECT_TRUE(has(lines("shown"), "notice: Could not sweep Marine: the radio is busy"));
    EXPECT_TRUE(std::any_of(sweep.begin(), sweep.end(),
                            [](const std::string& l) { return l.rfind("selecting ", 0) == 0; }));
    // Nothing was paused, so part of the swept row is selected.
    EXPECT_EQ(fake.count("CreateCapture"), 1u);
    s.stop();
}

// Covers the gap between the press and StartJob's answer. There is no job id to cancel yet, so the
// request is kept in stopAsked and acted on when the id arrives.
TEST_F(SessionSweepTest, AStopAskedBeforeTheJobIsKnownCancelsItOnceItIs) {
    OpenSession& s = open();
    s.f_.bands = {hundred, marine};
    mirror(s, [](MirrorState& m) { m.devices.push_back(radio("dev_1")); });
    s.scanBand(marine);
    // Before StartJob answers the sweep has no job yet; stopping only marks it.
    ASSERT_TRUE(s.fields().sweep);
    ASSERT_TRUE(s.fields().sweep->jobID.empty());
    s.cancelSweep();
    EXPECT_TRUE(s.fields().sweep->stopAsked);
    EXPECT_EQ(fake.count("CancelJob job_101"), 0u);
    // The answer brings the job, and the stop asked for goes to the daemon then.
    ASSERT_TRUE(h.queue->runUntil([&] { return fake.count("CancelJob job_101") == 1; }, std::chrono::seconds(20)));
    // The fake can count the cancel before the session has handled its answer, so the log line
    // needs a wait of its own.
    ASSERT_TRUE(h.queue->runUntil([&] { return has(lines("sweep"), "job_101 stopped: starting"); },
                                  std::chrono::seconds(20)));
    // The mirror never reports that the job has ended, so the sweep is still there with its stop
    // marked.
    EXPECT_EQ(s.fields().sweep->jobID, "job_101");
    EXPECT_TRUE(s.fields().sweep->stopAsked);
    s.stop();
}

// A detected frequency is rounded to a multiple of 100 Hz, and this halfway value goes up:
// 100'000'050 becomes 100'000'100. With the capture centred on 100'000'000 that leaves an offset
// of 100, so moving the channel is enough.
TEST_F(SessionSweepTest, AHitTunesToItsRoundedFrequency) {
    OpenSession& s = listening();
    SweepHit hit;
    hit.hz = 100'000'050;
    s.tune(hit);
    EXPECT_EQ(lines("tune").front(), "hit " + BookmarkNaming::frequencyWords(100'000'100) + " at 100000100 Hz");
    EXPECT_EQ(words(sent(1)).back(), "chan_1 offset_hz=100");
    // A plan channel's own frequency wins over the detection.
    SweepHit named;
    // The detection lies 2'000 Hz above the centre but the named channel 12'500 Hz above it, so
    // the offset sent tells which of the two was used.
    named.hz = 100'002'000;
    named.name = "Ch 7";
    named.channelHz = 100'012'500;
    s.tune(named);
    EXPECT_TRUE(has(lines("tune"), "hit Ch 7 at 100012500 Hz"));
    EXPECT_EQ(words(sent(2)).back(), "chan_1 offset_hz=12500");
    s.stop();
}

// With no capture or channel held there is nothing to retune, so the hit goes the longer way: its
// band is found from the frequency and selected, up to the attached sink.
TEST_F(SessionSweepTest, AHitWithNothingOpenSelectsItsBand) {
    OpenSession& s = open();
    s.f_.bands = {hundred, marine};
    mirror(s, [](MirrorState& m) { m.devices.push_back(radio("dev_1")); });
    SweepHit hit;
    hit.hz = 156'800'000;
    s.tune(hit);
    ASSERT_TRUE(h.queue->runUntil([&] { return fake.count("AttachSink") == 1 && !s.fields().busy; },
                                  std::chrono::seconds(20)));
    EXPECT_EQ(s.fields().selectedBandID, marine.id());
    EXPECT_EQ(lines("session").front(), "select band Marine at 156800000 Hz");
    s.stop();
}

struct SessionSweepBookmarkTest : SessionSweepTest {
    corvane::testing::TempDir dir{"corv-sweep-bookmarks"};
    // Members are initialised in the order they are declared, so dir must stay above path.
    std::string path = dir.path() + "/bookmarks.json";

    OpenSession& withBookmarks(const std::string& file, bool load) {
        OpenSession& s = open(false);
        // Air has a mode and a width of its own, AM and 8'330 Hz, so a bookmark made from a hit at
        // 121.5 MHz shows that it took both from the band.
        s.f_.bands = {plainBand("Air", 118'000'000, 137'000'000, "AM", 8'330), marine};
        s.f_.bookmarks = BookmarkStore(file);
        // Without the load the store counts as unread, which is the state one of the tests needs.
        if (load) {
            s.f_.bookmarks.load();
        }
        return s;
    }
    static SweepHit hitAt(uint64_t hz) {
        SweepHit hit;
        hit.hz = hz;
        return hit;
    }
};

// The second store saves after the session has read the file, so the session's copy is out of date
// when the hit is added. Both bookmarks must survive, which means the file's newer content has to
// be taken in before writing.
TEST_F(SessionSweepBookmarkTest, AHitBecomesABookmarkAndKeepsWhatAnotherProgramSaved) {
    OpenSession& s = withBookmarks(path, true);
    BookmarkStore other(path);
    other.load();
    const Bookmark theirs = other.add("Theirs", 433'500'000, v1::NFM, 12'500);
    other.save();
    await(s.bookmark(hitAt(121'500'000)));
    // The streamed text is evaluated just when the check fails, and then lastError does hold a
    // value.
    ASSERT_FALSE(s.fields().lastError) << s.fields().lastError->message();
    const auto& held = s.fields().bookmarks.bookmarks();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held.at(theirs.ID), theirs);
    ASSERT_TRUE(s.fields().editingBookmarkID);
    const Bookmark& ours = held.at(*s.fields().editingBookmarkID);
    EXPECT_EQ(ours.Hz, 121'500'000u);
    EXPECT_EQ(ours.Mode, "AM");
    EXPECT_EQ(ours.BandwidthHz, 8'330u);
    EXPECT_EQ(lines("bookmark"),
              Strings{"added " + BookmarkNaming::frequencyWords(121'500'000) + " at 121500000 Hz from a sweep hit"});
    // Read again from disk by a third store, so the comparison covers the file and not just the
    // session's memory.
    BookmarkStore saved(path);
    saved.load();
    EXPECT_EQ(saved.bookmarks(), held);
}

// A list that was never read cannot be told apart from an empty one, and saving it could replace
// what the file holds. The bookmark is therefore refused altogether: no file, no entry in memory
// and nothing opened for editing.
TEST_F(SessionSweepBookmarkTest, AnUnreadListWritesNothing) {
    OpenSession& s = withBookmarks(path, false);
    await(s.bookmark(hitAt(121'500'000)));
    ASSERT_TRUE(s.fields().lastError);
    EXPECT_EQ(s.fields().lastError->code(), "BOOKMARKS_UNREADABLE");
    EXPECT_NE(s.fields().lastError->message().find("could not be read, so nothing was written"), std::string::npos)
        << s.fields().lastError->message();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(s.fields().bookmarks.bookmarks().empty());
    EXPECT_FALSE(s.fields().editingBookmarkID);
}

TEST_F(SessionSweepBookmarkTest, AFailedSaveKeepsTheBookmarkInMemory) {
    // Read while its folder was missing; a file has taken the folder's name since.
    OpenSession& s = withBookmarks(dir.path() + "/gone/bookmarks.json", true);
    // The temporary stream closes at the end of this statement, so the file is in place before the
    // save. A plain file where a folder is needed makes the write fail whatever the user's
    // permissions are.
    std::ofstream(dir.path() + "/gone") << "not a folder";
    await(s.bookmark(hitAt(156'800'000)));
    ASSERT_TRUE(s.fields().lastError);
    EXPECT_EQ(s.fields().lastError->code(), "BOOKMARKS_UNWRITABLE");
    EXPECT_EQ(s.fields().lastError->message().rfind("bookmarks.json could not be written", 0), 0u)
        << s.fields().lastError->message();
    ASSERT_EQ(s.fields().bookmarks.bookmarks().size(), 1u);
    EXPECT_EQ(s.fields().bookmarks.bookmarks().begin()->second.Hz, 156'800'000u);
    // The bookmark is kept, but it is not opened for editing as it is after a save that worked.
    EXPECT_FALSE(s.fields().editingBookmarkID);
}

} // namespace sweep_tests
} // namespace corvane::app
