/*
 * Plants mirror state and session fields in an open session, then checks what the session derives
 * from them: radio ranges, current band and row, open rows, picker rows, bookmark state, view
 * window and the words of an empty window. Most tests go through the fixture's hold(), which sets
 * up one device, one held capture and, when asked, one held channel; the tuned frequency is then
 * the capture's centre plus the channel's offset. Nearly every expected value follows from that
 * sum or from the centre plus and minus half the sample rate. Tables of cases reuse one session,
 * so each round must set every field its answer depends on.
 */
#include "SessionHarness.hpp"

#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::OpenSession;
using testing::SessionHarness;
using Words = std::pair<std::string, std::string>;

// Ranges are {min, max} pairs in Hz, added in the order given, which the range test relies on. An
// empty list makes a device that reports no tuning ranges.
v1::DeviceDescriptor radio(std::string id, v1::DeviceState state, std::vector<std::pair<uint64_t, uint64_t>> ranges) {
    v1::DeviceDescriptor d;
    d.set_device_id(std::move(id));
    d.set_state(state);
    for (const auto& [lo, hi] : ranges) {
        v1::FrequencyRange* r = d.add_tuning_ranges();
        r->set_min_hz(lo);
        r->set_max_hz(hi);
    }
    return d;
}

// The capture starts out active; a test that needs a detached one changes the state afterwards. A
// rate of 0 is passed through as it is and stands for a capture with no span.
v1::Capture captureOn(std::string id, std::string device, uint64_t centre, uint64_t rate) {
    v1::Capture c;
    c.set_capture_id(std::move(id));
    c.set_device_id(std::move(device));
    c.set_center_hz(centre);
    c.set_sample_rate(rate);
    c.set_state(v1::CAPTURE_ACTIVE);
    return c;
}

// Plain pairs can be compared and printed by EXPECT_EQ. Order is kept, so a comparison also checks
// which range comes first.
std::vector<std::pair<uint64_t, uint64_t>> pairs(const google::protobuf::RepeatedPtrField<v1::FrequencyRange>& rs) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (const auto& r : rs) {
        out.emplace_back(r.min_hz(), r.max_hz());
    }
    return out;
}

// ASSERT_NE can't be used here, because it needs a function that returns void. An unknown id
// therefore records a failure and the test goes on with an empty band, which is static so that the
// returned reference stays valid.
const Band& planBand(const std::string& id) {
    const Band* b = Bands::resolve(id, Bands::builtIn());
    EXPECT_NE(b, nullptr) << id;
    static const Band none;
    return b ? *b : none;
}

struct PlanTest : ::testing::Test {
    SessionHarness h;
    // Bound from h.open(), so it must stay declared after h: members are initialised in
    // declaration order. GoogleTest builds a new fixture for each test, so nothing planted in one
    // test reaches the next.
    OpenSession& s = h.open();

    // A radio of 24–1766 MHz with a capture held at centre, and a channel at offset when given.
    void hold(uint64_t centre, uint64_t rate, std::optional<int64_t> offset = std::nullopt,
              v1::DemodMode mode = v1::NFM, uint32_t width = 12'500) {
        // Cleared first so that a call without an offset leaves no channel from an earlier call,
        // as happens when the band test runs through its table.
        s.store(Field::heldChannel, s.f_.heldChannel, HeldObject<v1::Channel>());
        MirrorState m;
        m.devices.push_back(radio("rtl", v1::IN_USE, {{24'000'000, 1'766'000'000}}));
        m.captures.push_back(captureOn("cap_1", "rtl", centre, rate));
        if (offset) {
            v1::Channel ch;
            ch.set_channel_id("chan_1");
            ch.set_capture_id("cap_1");
            ch.set_offset_hz(*offset);
            ch.set_mode(mode);
            ch.set_bandwidth_hz(width);
            m.channels.push_back(ch);
            HeldObject<v1::Channel> held;
            // The held object and the mirror's channel are tied by id, so this must match the
            // channel id set above. The same goes for cap_1 below.
            held.adopted("chan_1", h.now());
            s.store(Field::heldChannel, s.f_.heldChannel, held);
        }
        s.store(Field::state, s.f_.state, m);
        HeldObject<v1::Capture> heldCap;
        heldCap.adopted("cap_1", h.now());
        s.store(Field::heldCapture, s.f_.heldCapture, heldCap);
    }
};

TEST_F(PlanTest, TheRadioRangesAreTheDevicesFollowedByItsCaptures) {
    // Nothing known: no range, so every band is tunable.
    EXPECT_TRUE(s.radioRanges().empty());
    EXPECT_EQ(s.tunableBands().size(), s.fields().bands.size());

    // Half the rate is 1.2 MHz, so the capture spans 1763.8 to 1766.2 MHz. That runs past the
    // device's own top of 1766 MHz, and the result shows the span neither clipped nor merged with
    // the overlapping device range.
    hold(1'765'000'000, 2'400'000);
    EXPECT_EQ(pairs(s.radioRanges()), (std::vector<std::pair<uint64_t, uint64_t>>{
                                          {24'000'000, 1'766'000'000}, {1'763'800'000, 1'766'200'000}}));
    for (const Band* b : s.tunableBands()) {
        EXPECT_GE(b->maxHz, 24'000'000u) << b->name;
    }

    // No capture held: the first connected device; its captures with no rate add nothing, a half rate
    // above the centre starts at 0, and another device's captures are not its own.
    MirrorState m;
    // Listed first on purpose: taking the first device without looking at its state would yield
    // {1, 2}.
    m.devices.push_back(radio("gone", v1::DISCONNECTED, {{1, 2}}));
    m.devices.push_back(radio("hackrf", v1::AVAILABLE, {{1'000'000, 6'000'000'000}}));
    m.captures.push_back(captureOn("c0", "hackrf", 100'000'000, 0));
    // Half of 4 MHz is 2 MHz, more than the 1 MHz centre. The unsigned subtraction would wrap to a
    // huge lower edge, so the expected range is 0 to 3 MHz.
    m.captures.push_back(captureOn("c1", "hackrf", 1'000'000, 4'000'000));
    m.captures.push_back(captureOn("c2", "gone", 100'000'000, 2'000'000));
    // hold() above left cap_1 held; dropping it makes the session choose a device by connection
    // instead.
    s.store(Field::heldCapture, s.f_.heldCapture, HeldObject<v1::Capture>());
    s.store(Field::state, s.f_.state, m);
    EXPECT_EQ(pairs(s.radioRanges()),
              (std::vector<std::pair<uint64_t, uint64_t>>{{1'000'000, 6'000'000'000}, {0, 3'000'000}}));

    // A device that reports no ranges gives none, whatever its captures.
    MirrorState bare;
    bare.devices.push_back(radio("file", v1::IN_USE, {}));
    // Alone this capture would give 445.52 to 446.48 MHz, so an empty answer shows that the
    // device's missing ranges decide.
    bare.captures.push_back(captureOn("c1", "file", 446'000'000, 960'000));
    s.store(Field::state, s.f_.state, bare);
    EXPECT_TRUE(s.radioRanges().empty());
}

TEST_F(PlanTest, TheBandIsTheSelectedOneOnlyWhileItHoldsTheTunedFrequency) {
    struct Case {
        const char* name;
        std::optional<std::string> selected;
        // 6,250 gives 440.00625 MHz, inside 70cm; 22,562,500 gives 462.5625 MHz, inside gmrs-462;
        // 20,000,000 gives 460 MHz, which no band holds. The larger offsets lie far outside the
        // capture's 1.2 MHz either side, so the band depends on the sum alone.
        std::optional<int64_t> offset; // from 440 MHz
        std::optional<std::string> band;
        // Differs from band only for a part of a group: gmrs-462 is the band, while the row is
        // gmrs. An ordinary band such as 70cm is its own row.
        std::optional<std::string> row;
    };
    const Case cases[] = {
        {"nothing tuned: the selection", "gmrs-462", std::nullopt, "gmrs-462", "gmrs"},
        {"nothing tuned, nothing selected", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"the selection holds it", "70cm", 6'250, "70cm", "70cm"},
        {"the plan's band holds it", "gmrs-462", 6'250, "70cm", "70cm"},
        {"a group's part, in its group's row", std::nullopt, 22'562'500, "gmrs-462", "gmrs"},
        {"no band holds it", "70cm", 20'000'000, std::nullopt, std::nullopt},
        {"an unknown selection", "nowhere", 6'250, "70cm", "70cm"},
    };
    for (const Case& c : cases) {
        s.f_.selectedBandID = c.selected;
        hold(440'000'000, 2'400'000, c.offset);
        const auto b = s.band();
        const auto row = s.tunedRow();
        EXPECT_EQ(b ? std::optional(b->id()) : std::nullopt, c.band) << c.name;
        EXPECT_EQ(row ? std::optional(row->id()) : std::nullopt, c.row) << c.name;
    }
}

TEST_F(PlanTest, TheTunedRowStaysOpenAndTheUserOpensOneMore) {
    hold(440'000'000, 2'400'000, 6'250);
    const Band& tuned = planBand("70cm");
    const Band& other = planBand("2m");
    const Band& third = planBand("murs");
    EXPECT_TRUE(s.isExpanded(tuned));
    // The tuned row is open because of the tuning, not because of expandedBandID, so toggling it
    // neither closes it nor stores its id.
    s.toggleExpanded(tuned);
    EXPECT_EQ(s.fields().expandedBandID, std::nullopt);
    EXPECT_TRUE(s.isExpanded(tuned));

    s.toggleExpanded(other);
    EXPECT_TRUE(s.isExpanded(other));
    // expandedBandID holds a single id, so opening a third row replaces the second. Toggling the
    // same row again clears it.
    s.toggleExpanded(third);
    EXPECT_FALSE(s.isExpanded(other));
    EXPECT_TRUE(s.isExpanded(third));
    s.toggleExpanded(third);
    EXPECT_FALSE(s.isExpanded(third));
    EXPECT_EQ(s.fields().expandedBandID, std::nullopt);

    // A running sweep's row is open too.
    SweepState sweep;
    sweep.row = third;
    s.f_.sweep = sweep;
    EXPECT_TRUE(s.isExpanded(third));
    // A restored sweep keeps its row but doesn't count as running, so it no longer holds the row
    // open.
    s.f_.sweep->restored = true;
    EXPECT_FALSE(s.isExpanded(third));
}

TEST_F(PlanTest, ClosingTheOpenedRowsKeepsWhatIsBeingTuned) {
    const Band& murs = planBand("murs");
    const Band& twoMetre = planBand("2m");
    // closeOpenedRows() changes all three fields, so each round plants them afresh. A sweep that
    // isn't running is modelled as a restored one.
    const auto open = [&](bool sweepRunning) {
        s.f_.expandedBandID = "murs";
        s.f_.outOfRangeExpanded = true;
        SweepState sweep;
        sweep.row = murs;
        sweep.restored = !sweepRunning;
        s.f_.sweep = sweep;
    };

    open(true);
    // While a sweep runs the call changes nothing, even with no band being tuned, and logs
    // nothing.
    s.closeOpenedRows(std::nullopt);
    EXPECT_EQ(s.fields().expandedBandID, "murs");
    EXPECT_TRUE(s.fields().outOfRangeExpanded);
    EXPECT_TRUE(s.fields().sweep.has_value());
    EXPECT_TRUE(h.log->lines().empty());

    open(false);
    // Tuning the band that is open keeps its row and its sweep, but the out-of-range section still
    // closes.
    s.closeOpenedRows(murs);
    EXPECT_EQ(s.fields().expandedBandID, "murs");
    EXPECT_FALSE(s.fields().outOfRangeExpanded);
    EXPECT_TRUE(s.fields().sweep.has_value());
    EXPECT_TRUE(h.log->lines().empty());

    // Tuning no band and tuning a different band have the same effect: both rows close and the
    // sweep is dropped.
    for (const std::optional<Band>& tuning : {std::optional<Band>(), std::optional<Band>(twoMetre)}) {
        open(false);
        s.closeOpenedRows(tuning);
        EXPECT_EQ(s.fields().expandedBandID, std::nullopt);
        EXPECT_FALSE(s.fields().outOfRangeExpanded);
        EXPECT_FALSE(s.fields().sweep.has_value());
    }
    // One line for each of the two rounds above; the earlier checks for an empty log show that
    // none came from the first two calls.
    EXPECT_EQ(h.log->lines(), std::vector<std::string>(2, "sweep: hits of " + murs.name + " dropped: tuned elsewhere"));
}

TEST_F(PlanTest, ThePickerMatchesTheStartOfANameOrAlias) {
    const Band& murs = planBand("murs");
    s.f_.pickerBand = murs;
    const auto names = [&] {
        std::vector<std::string> out;
        for (const PlanChannel& c : s.pickerRows()) {
            out.push_back(c.name);
        }
        return out;
    };
    const std::vector<std::string> all = {"1", "2", "3", "4", "5"};
    struct Case {
        const char* query;
        std::vector<std::string> rows;
    };
    // Blanks around the query and letter case are ignored. "Murs4" finds channel 4 through an
    // alias and "4" through its name, while "urs" finds nothing because it occurs only inside the
    // word. A blank query lists every row.
    const Case cases[] = {
        {"", all}, {" \t ", all}, {"  MURS", all}, {"Murs4\t", {"4"}}, {"4", {"4"}}, {"urs", {}}, {"6", {}},
    };
    for (const Case& c : cases) {
        s.f_.pickerQuery = c.query;
        EXPECT_EQ(names(), c.rows) << "query \"" << c.query << "\"";
    }
    // With no band the list is empty, although the empty query would match every row of a band.
    s.f_.pickerBand.reset();
    s.f_.pickerQuery.clear();
    EXPECT_TRUE(s.pickerRows().empty());
}

TEST_F(PlanTest, TheTunedBookmarkIsModifiedByItsModeOrAWidthItNames) {
    struct Case {
        const char* name;
        std::string mode;
        uint32_t bookmarkWidth;
        v1::DemodMode channelMode;
        uint32_t channelWidth;
        bool modified;
    };
    const Case cases[] = {
        {"as saved", "NFM", 12'500, v1::NFM, 12'500, false},
        {"another mode", "NFM", 12'500, v1::AM, 12'500, true},
        {"another width", "NFM", 12'500, v1::NFM, 25'000, true},
        {"a width of 0 takes any", "NFM", 0, v1::NFM, 25'000, false},
        {"no mode: never", "", 12'500, v1::AM, 6'000, false},
        {"an unknown mode: never", "warble", 12'500, v1::AM, 6'000, false},
    };
    const corvane::testing::TempDir dir("plan-test");
    const std::string file = dir.path() + "/bookmarks.json";
    for (const Case& c : cases) {
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before load() reads it. Truncating replaces the previous case's
        // bookmark. Its frequency, 440,006,250 Hz, is the 440 MHz centre plus the 6,250 offset
        // used below.
        std::ofstream(file, std::ios::trunc) << R"({"bookmarks":{"bm_1":{"name":"Repeater","hz":440006250,"mode":")"
                                             << c.mode << R"(","bandwidth_hz":)" << c.bookmarkWidth
                                             << R"(,"updated_ns":1}}})";
        s.f_.bookmarks = BookmarkStore(file);
        s.f_.bookmarks.load();
        // Must stop the test on failure: with no bookmark loaded, the cases that expect false
        // would pass without testing anything.
        ASSERT_EQ(s.f_.bookmarks.list().size(), 1u) << c.name;
        hold(440'000'000, 2'400'000, 6'250, c.channelMode, c.channelWidth);
        EXPECT_EQ(s.bookmarkModified(), c.modified) << c.name;
        // The frequency must match exactly. At 440,006,251 Hz the bookmark is no longer the tuned
        // one, so even a different mode or width doesn't count as a modification.
        hold(440'000'000, 2'400'000, 6'251, c.channelMode, c.channelWidth);
        EXPECT_FALSE(s.bookmarkModified()) << c.name << ": 1 Hz away";
    }
}

TEST_F(PlanTest, TheViewRangeRailAndZoom) {
    // A rate of 0: nothing shown, yet the rail follows the band.
    hold(440'000'000, 0, 6'250);
    EXPECT_EQ(s.visibleRange(), std::nullopt);
    // The rail comes from the band that holds 440.00625 MHz, so it doesn't need a capture span.
    EXPECT_EQ(s.railRange(), (HzRange{420'000'000, 450'000'000}));
    EXPECT_EQ(s.railThumb(), std::nullopt);
    EXPECT_EQ(s.edgeMarkerWords(), std::nullopt);
    EXPECT_FALSE(s.canZoomIn());
    EXPECT_FALSE(s.canZoomOut());

    // 2.4 MHz inside 70 cm: the whole capture shows, the thumb is the capture's part of the band.
    hold(440'000'000, 2'400'000, 6'250);
    ASSERT_TRUE(s.visibleRange());
    EXPECT_EQ(*s.visibleRange(), (HzRange{438'800'000, 441'200'000}));
    // The capture's 438.8 to 441.2 MHz lies wholly inside the band's 420 to 450 MHz, so nothing is
    // cut off the thumb.
    EXPECT_EQ(s.railThumb(), s.visibleRange());
    EXPECT_TRUE(s.canZoomIn());
    EXPECT_FALSE(s.canZoomOut());

    struct Span {
        uint64_t span;
        bool in;
        bool out;
    };
    // These sit at the limits: 75,000 Hz is the narrowest view, so zooming in stops there but not
    // at 75,001, and 2,399,999 is 1 Hz short of the full capture, so zooming out is still
    // possible. The odd spans also show that splitting the width around a centre loses no hertz.
    for (const Span& c : {Span{75'001, true, true}, Span{75'000, false, true}, Span{2'399'999, true, true}}) {
        s.f_.viewSpanHz = c.span;
        const auto shown = s.visibleRange();
        ASSERT_TRUE(shown) << c.span;
        EXPECT_EQ(shown->upper - shown->lower, std::max<uint64_t>(c.span, 75'000)) << c.span;
        EXPECT_EQ(s.canZoomIn(), c.in) << c.span;
        EXPECT_EQ(s.canZoomOut(), c.out) << c.span;
    }

    // Tuned out of the window: the edge marker points at it.
    s.f_.viewSpanHz = 100'000;
    // The window is now 438.95 to 439.05 MHz, still inside the capture, and the tuned 440.00625
    // MHz lies above it.
    s.f_.viewCentreHz = 439'000'000;
    const auto words = s.edgeMarkerWords();
    ASSERT_TRUE(words);
    EXPECT_EQ(*words, ViewWindow::edgeWords(ViewWindow::Edge::above, 440'006'250));

    // Outside every band the rail is the capture's span.
    hold(460'000'000, 2'400'000, 0);
    // 460 MHz plus and minus 1.2 MHz: the full capture, not the 100 kHz view planted above.
    EXPECT_EQ(s.railRange(), (HzRange{458'800'000, 461'200'000}));
}

TEST_F(PlanTest, TheEmptyWindowsWordsByTheFirstRuleThatHolds) {
    using Status = DaemonAgent::Status;
    using Why = DaemonAgent::Unreachable;
    // The two errors differ in code, and that separates rule 7 from rule 8: only the unavailable
    // code leads to advice that depends on the agent's status.
    const CorvaneError unreachable(CorvaneError::unavailable, "the daemon is not answering");
    const CorvaneError refused("PERMISSION_DENIED", "the socket refused the app");
    s.f_.socketPath = "/run/user/1000/corvane/corvaned.sock";
    const auto retry = std::chrono::milliseconds(5'000);

    struct Case {
        const char* name;
        std::optional<CorvaneError> startup;
        MirrorConnection connection;
        std::optional<Status> agent;
        int state; // 0 no device, 1 a device only, 2 a held capture, 3 a detached capture
        std::optional<Why> why;
        // No value means the window has no words to show, as when the connection is live and an
        // active capture is held.
        std::optional<Words> words;
    };
    const auto agentWords = [&](Why why) { return DaemonAgent::unreachableWords(why, retry); };
    // The number in each name is the rule expected to win. Several cases also satisfy a later rule
    // to prove the order: the first has an unreachable daemon and an enabled agent, yet the
    // start-up error wins and no reason is given. The idle and connecting cases hold a capture and
    // still show the socket path.
    const std::vector<Case> cases = {
        {"1: start-up error before all", CorvaneError("BAD_SOCKET", "no socket path"),
         MirrorConnection::unavailable(unreachable, retry), Status::enabled, 0, std::nullopt,
         Words{"Could not dial the daemon", "no socket path"}},
        {"2: idle", std::nullopt, MirrorConnection::idle(), std::nullopt, 2, std::nullopt,
         Words{"Connecting to corvaned", "/run/user/1000/corvane/corvaned.sock"}},
        {"2: connecting", std::nullopt, MirrorConnection::connecting(), std::nullopt, 2, std::nullopt,
         Words{"Connecting to corvaned", "/run/user/1000/corvane/corvaned.sock"}},
        {"3: no radio", std::nullopt, MirrorConnection::live(), std::nullopt, 0, std::nullopt,
         Words{"No radio is plugged in",
               "Plug in an RTL-SDR or HackRF, or attach a recording with `corv devices attach`."}},
        {"4: no capture", std::nullopt, MirrorConnection::live(), std::nullopt, 1, std::nullopt,
         Words{"Pick a band to listen", "The sidebar's bands set the radio, the mode and the squelch at once."}},
        {"5: unplugged", std::nullopt, MirrorConnection::live(), std::nullopt, 3, std::nullopt,
         Words{"The radio was unplugged", "Plug it back in and the capture rebinds on its own."}},
        {"6: the radio", std::nullopt, MirrorConnection::live(), std::nullopt, 2, std::nullopt, std::nullopt},
        {"7: enabled unit", std::nullopt, MirrorConnection::unavailable(unreachable, retry), Status::enabled, 2,
         Why::restartEngine, agentWords(Why::restartEngine)},
        {"7: masked unit", std::nullopt, MirrorConnection::unavailable(unreachable, retry),
         Status::requiresApproval, 2, Why::openLoginItems, agentWords(Why::openLoginItems)},
        {"7: no unit", std::nullopt, MirrorConnection::unavailable(unreachable, retry), Status::notFound, 2,
         Why::startByHand, agentWords(Why::startByHand)},
        {"7: no status yet", std::nullopt, MirrorConnection::unavailable(unreachable, retry), std::nullopt, 2,
         Why::startByHand, agentWords(Why::startByHand)},
        {"8: another code", std::nullopt, MirrorConnection::unavailable(refused, retry), Status::enabled, 2,
         std::nullopt, Words{"the socket refused the app", "Retrying in 5.0 seconds."}},
    };
    for (const Case& c : cases) {
        MirrorState m;
        if (c.state >= 1) {
            m.devices.push_back(radio("rtl", v1::IN_USE, {}));
        }
        // Present in every case, so state 0 isn't an empty device list: a disconnected device must
        // not count as a plugged-in radio.
        m.devices.push_back(radio("old", v1::DISCONNECTED, {}));
        HeldObject<v1::Capture> held;
        if (c.state >= 2) {
            auto cap = captureOn("cap_1", "rtl", 446'000'000, 960'000);
            if (c.state == 3) {
                cap.set_state(v1::CAPTURE_DETACHED);
            }
            m.captures.push_back(cap);
            held.adopted("cap_1", h.now());
        }
        // All five fields are overwritten in each round, so no case inherits anything from the one
        // before.
        s.f_.state = m;
        s.f_.heldCapture = held;
        s.f_.startupError = c.startup;
        s.f_.connection = c.connection;
        s.f_.agentStatus = c.agent;
        // The reason is set only for rule 7 and must agree with the words, which are built from
        // the same reason and the 5,000 ms retry.
        EXPECT_EQ(s.emptyUnreachable(), c.why) << c.name;
        EXPECT_EQ(s.emptyWords(), c.words) << c.name;
    }
}

} // namespace
} // namespace corvane::app
