#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "TuningFixture.hpp"

#include <filesystem>

namespace corvane::app {
namespace bands_tests {

namespace v1 = corvane::v1;
using testing::OpenSession;
using testing::plainBand;
using Strings = std::vector<std::string>;

struct SessionBandsTest : testing::TuningFixture {
    // The window listens on cap_1 at 100 MHz, in the fake and in the mirror.
    OpenSession& listening() {
        OpenSession& s = open();
        const v1::Capture cap = capture(100'000'000);
        const v1::Channel ch = channel(0);
        fake.edit([&](v1::GetStateResponse& st) {
            *st.add_captures() = cap;
            *st.add_channels() = ch;
        });
        holding(s, cap, ch);
        return s;
    }
    // A record job riding on chan_1.
    static v1::Job recording() {
        v1::Job rec;
        rec.set_job_id("job_rec");
        rec.set_state(v1::RUNNING);
        rec.mutable_record()->set_channel_id("chan_1");
        return rec;
    }
};

TEST_F(SessionBandsTest, AMoveThatWouldCutARecordingAsksAndCancelLeavesEverythingAsItWas) {
    OpenSession& s = listening();
    mirror(s, [](MirrorState& m) { m.jobs.push_back(recording()); });
    const Band two = plainBand("Two", 144'000'000, 148'000'000);
    const auto selectedBefore = s.fields().selectedBandID;
    await(s.select(two, std::nullopt));
    ASSERT_TRUE(s.fields().retuneQuestion);
    EXPECT_EQ(s.fields().retuneQuestion->proceedLabel, "Move anyway");
    EXPECT_EQ(s.fields().retuneQuestion->words,
              "job_rec is recording on this radio; moving the radio would leave a gap in it.");
    EXPECT_EQ(s.fields().retuneQuestion->id.size(), 36u); // a UUID without braces
    EXPECT_EQ(lines("record"),
              Strings{"asked before band Two: job_rec is recording on this radio; moving the radio would leave a gap in it."});
    s.answerRetune(false);
    h.settle();
    EXPECT_EQ(s.fields().selectedBandID, selectedBefore);
    EXPECT_EQ(s.fields().heldCapture.id, "cap_1");
    EXPECT_EQ(s.fields().heldChannel.id, "chan_1");
    EXPECT_FALSE(s.fields().busy);
    EXPECT_TRUE(fake.calls().empty());
    EXPECT_TRUE(h.preferences->writes.empty());
    EXPECT_TRUE(lines("session").empty());
    // Asked again and moved anyway: the capture moves to the band without a second question.
    await(s.select(two, std::nullopt));
    s.answerRetune(true);
    ASSERT_TRUE(h.queue->runUntil([&] { return !s.fields().busy && s.fields().selectedBandID == "Two"; },
                                  std::chrono::seconds(20)));
    ASSERT_TRUE(h.queue->runUntil([&] { return !s.fields().busy; }, std::chrono::seconds(20)));
    EXPECT_FALSE(s.fields().retuneQuestion);
    EXPECT_EQ(words(sent(1)).front(), "cap_1 center_hz=146000000");
    // The daemon keeps the channel at 100 MHz when the centre moves: the same offset is written.
    const auto moved = words(sent(2));
    EXPECT_NE(std::find(moved.begin(), moved.end(), "chan_1 offset_hz=0"), moved.end());
    EXPECT_EQ(h.preferences->values["lastBand"], "Two");
    s.stop();
}

TEST_F(SessionBandsTest, ABandMoveWhileOneRunsDoesNothingAtAll) {
    OpenSession& s = listening();
    mirror(s, [](MirrorState& m) { m.jobs.push_back(recording()); });
    s.store(Field::busy, s.f_.busy, true);
    await(s.select(plainBand("Two", 144'000'000, 148'000'000), std::nullopt));
    EXPECT_FALSE(s.fields().retuneQuestion);
    EXPECT_TRUE(h.log->lines().empty());
    EXPECT_TRUE(fake.calls().empty());
    s.stop();
}

TEST_F(SessionBandsTest, NoRadioNoDaemonAndABandOutOfReach) {
    struct Case {
        const char* what;
        bool dial;
        std::vector<v1::DeviceDescriptor> devices;
        Band band;
        std::optional<std::string> code;
        std::optional<std::string> notice;
        std::optional<std::string> selected;
    };
    const Case cases[] = {
        {"no radio", true, {}, plainBand("Two", 144'000'000, 148'000'000), "DEVICE_NOT_FOUND", std::nullopt, "Two"},
        {"no daemon", false, {radio("dev_1")}, plainBand("Two", 144'000'000, 148'000'000), std::nullopt, std::nullopt,
         std::nullopt},
        {"below the radio", true, {radio("dev_1")}, plainBand("Low", 1'000'000, 2'000'000), std::nullopt,
         "Low is below what this radio tunes (24 \u2013 1766 MHz)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tools::testing::TuneFake daemon;
        testing::SessionHarness lh;
        OpenSession& s = lh.open();
        if (c.dial) {
            s.f_.daemon = DaemonConnection::open(daemon.socketPath(), ClientIdentity::app());
        }
        MirrorState m;
        for (const auto& d : c.devices) {
            m.devices.push_back(d);
        }
        s.store(Field::state, s.f_.state, m);
        const Task<> move = s.select(c.band, std::nullopt);
        ASSERT_TRUE(lh.queue->runUntil([&] { return move.done(); }, std::chrono::seconds(20)));
        EXPECT_EQ(s.fields().lastError ? std::optional(s.fields().lastError->code()) : std::nullopt, c.code);
        if (c.code) {
            EXPECT_EQ(s.fields().lastError->message(), "No radio is plugged in");
            EXPECT_EQ(lh.preferences->values["lastBand"], "Two");
        }
        EXPECT_EQ(s.fields().notice, c.notice);
        EXPECT_EQ(s.fields().selectedBandID, c.selected);
        EXPECT_FALSE(s.fields().busy);
        EXPECT_TRUE(daemon.calls().empty());
        s.stop();
    }
    // Without a daemon the channel cannot be made either, in the system's words.
    testing::SessionHarness lh;
    OpenSession& s = lh.open();
    const Task<v1::Channel> ch = s.ensureChannel(capture(1), 0, v1::NFM, 12'500);
    ASSERT_TRUE(ch.done());
    try {
        ch.await_resume();
        ADD_FAILURE() << "made a channel";
    } catch (const CorvaneError& e) {
        EXPECT_EQ(e.message(), "The daemon is not dialled");
    }
}

TEST_F(SessionBandsTest, ABandMoveMakesTheCaptureChannelAndSinkAndSaysWhere) {
    OpenSession& s = open();
    mirror(s, [](MirrorState& m) { m.devices.push_back(radio("dev_1")); });
    const Band two = plainBand("Two", 145'000'000, 146'000'000);
    await(s.select(two, 145'500'000));
    ASSERT_EQ(fake.captureRequests().size(), 1u);
    EXPECT_EQ(fake.captureRequests()[0].center_hz(), 145'500'000u);
    const uint64_t rate = fake.captureRequests()[0].sample_rate();
    ASSERT_GE(rate, two.widthHz());
    ASSERT_EQ(fake.channelRequests().size(), 1u);
    EXPECT_EQ(fake.channelRequests()[0].offset_hz(), 0);
    EXPECT_EQ(fake.count("AttachSink"), 1u);
    EXPECT_EQ(s.fields().notice, "Two: NFM at 12.5 kHz");
    // The channel opened where the band asked, so no move is left waiting.
    EXPECT_FALSE(s.fields().requestedHz);
    EXPECT_EQ(lines("session").front(), "select band Two at 145500000 Hz");
    // The squelch measure waited for rows that never came.
    EXPECT_EQ(lines("session").back().rfind("no two rows of capture cap_new1 within 3 s", 0), 0u);
    // A band wider than the capture says how much it shows.
    const Band wide = plainBand("Wide", 400'000'000, 410'000'000);
    await(s.moveToBand(wide, std::nullopt));
    EXPECT_EQ(s.fields().notice, "Wide is " + BookmarkNaming::frequencyWords(10'000'000) + " wide and the capture is " +
                                     BookmarkNaming::frequencyWords(rate) + "; showing that much, centred on " +
                                     BookmarkNaming::frequencyWords(405'000'000));
    s.stop();
}

TEST_F(SessionBandsTest, TheRowsPartNearTheFrequency) {
    OpenSession& s = open(false);
    Band a = plainBand("A", 100, 200);
    Band b = plainBand("B", 300, 400);
    s.f_.bands = {a, b};
    Band group = plainBand("G", 100, 400);
    group.parts = {"B", "A", "missing"};
    Band empty = plainBand("E", 100, 400);
    empty.parts = {"gone"};
    struct Case {
        const char* what;
        const Band* of;
        std::optional<uint64_t> near;
        std::string part;
    };
    const Case cases[] = {
        {"a plain band is itself", &a, 350, "A"},
        {"a group near its second part", &group, 150, "A"},
        {"a group without a frequency: its first", &group, std::nullopt, "B"},
        {"a group far from every part: its first", &group, 1000, "B"},
        {"a group whose parts are all missing", &empty, 150, "E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(s.part(*c.of, c.near).name, c.part);
    }
}

TEST_F(SessionBandsTest, MovesDuringASweepWaitAndOnlyTheNewestRunsAfter) {
    OpenSession& s = open(false);
    SweepState sweep;
    sweep.row = plainBand("Swept", 144'000'000, 148'000'000);
    s.store(Field::sweep, s.f_.sweep, std::optional(sweep));
    await(s.select(plainBand("One", 1, 2), std::nullopt));
    await(s.select(plainBand("Two", 3, 4), std::nullopt));
    EXPECT_EQ(lines("sweep"), (Strings{"select band One waits for the sweep to stop",
                                       "select band Two waits for the sweep to stop, in place of what waited before"}));
    EXPECT_TRUE(s.fields().sweep->stopAsked); // the job id is not known yet: the cancel goes out later
    EXPECT_TRUE(s.f_.afterSweep);
}

TEST_F(SessionBandsTest, ThePickerHighlightStaysOnItsRows) {
    OpenSession& s = open(false);
    const Band* two = Bands::resolve("2m", s.fields().bands);
    ASSERT_NE(two, nullptr);
    s.setPickerBand(*two);
    const auto rows = s.pickerRows();
    ASSERT_GE(rows.size(), 2u);
    s.setPickerHighlight(1);
    h.settle();
    s.movePickerHighlight(+500);
    EXPECT_EQ(s.fields().pickerHighlight, static_cast<int>(rows.size()) - 1);
    s.movePickerHighlight(-500);
    EXPECT_EQ(s.fields().pickerHighlight, 0);
    h.settle();
    s.movePickerHighlight(-1); // no change: nobody told
    EXPECT_TRUE(h.settle().empty());
    // A highlight past the rows picks nothing.
    s.setPickerHighlight(static_cast<int>(rows.size()));
    s.pickHighlighted();
    EXPECT_TRUE(lines("tune").empty());
    EXPECT_TRUE(s.fields().pickerBand);
}

TEST_F(SessionBandsTest, ABookmarkWithAModeTunesAndAppliesItsOwnModeAndWidth) {
    OpenSession& s = open(false);
    holding(s, capture(100'000'000), channel(0, 200'000, v1::WFM));
    Bookmark bm;
    bm.Name = "Local";
    bm.Hz = 100'300'000;
    bm.Mode = "nfm";
    s.tune(bm);
    EXPECT_EQ(lines("tune").front(), "bookmark Local at 100300000 Hz");
    EXPECT_EQ(s.fields().requestedHz, 100'300'000u);
    EXPECT_EQ(s.fields().selectedBandID, std::nullopt);
    // The apply narrows: the width goes first, NFM's default 12.5 kHz.
    const auto w = words(sent(2));
    EXPECT_NE(std::find(w.begin(), w.end(), "chan_1 bandwidth_hz=12500"), w.end());
    // A mode text naming no mode changes only the frequency.
    Bookmark plain = bm;
    plain.Mode = "digital";
    s.tune(plain);
    EXPECT_FALSE(s.fields().tuningBookmark);
    s.stop();
}

// Return in the sidebar's filter tunes the first match and clears the filter; a text that matches
// nothing leaves the text, the focus and the tuning as they were.
TEST_F(SessionBandsTest, ReturnInTheFilterTunesTheFirstMatchOrLeavesAll) {
    OpenSession& s = open(false);
    holding(s, capture(100'000'000), channel(0));
    // A store on a file that does not exist reads as empty and takes changes.
    BookmarkStore store(
        (std::filesystem::temp_directory_path() / "corvane-no-such-dir" / "bookmarks.json").string());
    store.load();
    const Bookmark lighthouse = store.add("Lighthouse", 100'300'000, v1::NFM, 12'500);
    s.f_.bookmarks = store;
    const struct {
        const char* query;
        bool tunes;
    } cases[] = {
        {"no such thing anywhere qzx", false},
        {"lighthou", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        s.setFilterQuery(c.query);
        s.setFilterFocused(true);
        const size_t before = lines("tune").size();
        const auto requested = s.fields().requestedHz;

        s.tuneFirstMatch();
        if (c.tunes) {
            ASSERT_GT(lines("tune").size(), before);
            EXPECT_EQ(lines("tune").at(before),
                      "bookmark Lighthouse at " + std::to_string(lighthouse.Hz) + " Hz");
            EXPECT_EQ(s.fields().requestedHz, lighthouse.Hz);
            EXPECT_EQ(s.fields().filterQuery, "");
            EXPECT_FALSE(s.fields().filterFocused);
        } else {
            EXPECT_EQ(lines("tune").size(), before);
            EXPECT_EQ(s.fields().requestedHz, requested);
            EXPECT_EQ(s.fields().filterQuery, c.query);
            EXPECT_TRUE(s.fields().filterFocused);
        }
    }
    s.stop();
}

} // namespace bands_tests
} // namespace corvane::app
