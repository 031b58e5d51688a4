/*
 * Drives the assistant's view tools through the session and checks both sides of each call: the
 * answer given back, and the fields, log lines and announcements left behind. A request goes in
 * through perform(), which takes the finished answer at once, while holdCapture() supplies the
 * radio that a range is measured against. Several tests run their cases on one session, so a case
 * starts from the selection or capture the case before left. Reordering those cases changes what
 * they prove. Where announcements are checked, settle() comes first to discard those of the setup.
 */
#include "CorvaneClient/Readings/FrequencyEntry.hpp"
#include "SessionHarness.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::OpenSession;
using testing::SessionHarness;

using testing::recording;

struct ViewToolsTest : ::testing::Test {
    SessionHarness h;
    OpenSession& s = h.open();

    // Replaces the whole mirrored state with one active capture, then marks that capture as held
    // under the same id, "cap_1". The two ids must agree, as one names the entry the other lists.
    // It ends by settling, so announcements pending from before the call are dropped too.
    void holdCapture(uint64_t centre, uint64_t rate) {
        MirrorState m;
        v1::Capture c;
        c.set_capture_id("cap_1");
        c.set_device_id("rtl");
        c.set_center_hz(centre);
        c.set_sample_rate(rate);
        c.set_state(v1::CAPTURE_ACTIVE);
        m.captures.push_back(c);
        s.store(Field::state, s.f_.state, m);
        HeldObject<v1::Capture> held;
        held.adopted("cap_1", h.now());
        s.store(Field::heldCapture, s.f_.heldCapture, held);
        h.settle();
    }
    // Reads the result straight from the task without running the queue, which works only because
    // a view tool finishes inside the call. A tool that began to wait would fail the done() check
    // here.
    ViewToolAnswer perform(AppViewTools::Request request) {
        Task<ViewToolAnswer> t = s.perform(std::move(request));
        EXPECT_TRUE(t.done()) << "a view tool waits on nothing";
        return t.await_resume();
    }
    // Returns the logged lines with this prefix, oldest first, so back() is the latest.
    std::vector<std::string> lines(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& l : h.log->lines()) {
            if (l.starts_with(prefix)) {
                out.push_back(l);
            }
        }
        return out;
    }
};

TEST_F(ViewToolsTest, ShowBandMovesTheViewNotTheRadio) {
    // Starts away from the radio so that the tool's switch of place shows. The settle() inside
    // holdCapture() drains this change.
    s.setPlace(WindowPlace::library);
    holdCapture(100'000'000, 2'000'000);
    // The capture covers 99 to 101 MHz, so the asked 100.8 to 101.4 MHz is cut at 101. That leaves
    // a span of 200 kHz centred on 100.9 MHz.
    const ViewToolAnswer a = perform(AppViewTools::ShowRange{100'800'000, 101'400'000, "x to y", 0});
    EXPECT_FALSE(a.isError);
    EXPECT_TRUE(a.text.starts_with("The waterfall shows ")) << a.text;
    EXPECT_NE(a.text.find(" The radio captures "), std::string::npos) << a.text;
    EXPECT_EQ(s.fields().place, WindowPlace::radio);
    EXPECT_EQ(s.fields().viewSpanHz, 200'000u);
    EXPECT_EQ(s.fields().viewCentreHz, 100'900'000u);
    EXPECT_EQ(lines("assistant: "), std::vector<std::string>{"assistant: view 100800000-101000000 Hz"});
    // The capture keeps its centre: only the view moved.
    EXPECT_EQ(s.capture()->center_hz(), 100'000'000u);
    const auto announced = h.settle();
    // Place, span and centre arrive in one announcement, so an observer meets no half-made change.
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_TRUE(announced[0].contains(Field::viewSpanHz) && announced[0].contains(Field::viewCentreHz) &&
                announced[0].contains(Field::place));

    // A pad of 2^64-1 shows the whole capture instead of wrapping round.
    const ViewToolAnswer whole = perform(AppViewTools::ShowRange{
        100'000'000, 100'010'000, "x to y", std::numeric_limits<uint64_t>::max()});
    EXPECT_FALSE(whole.isError);
    EXPECT_EQ(s.fields().viewSpanHz, 2'000'000u);
    EXPECT_EQ(lines("assistant: ").back(), "assistant: view 99000000-101000000 Hz");
}

// The cases run in order on one session: the first needs that no capture is held yet, and later
// ones replace the capture. A rate of 0 counts as no open radio. In the last case the capture
// covers 99 to 101 MHz, which 144 to 146 MHz does not touch even with its 6.25 kHz pad, so the
// refusal names the range instead.
TEST_F(ViewToolsTest, RefusedRangesChangeNothing) {
    const std::string label = "2m";
    struct Case {
        const char* name;
        std::optional<std::pair<uint64_t, uint64_t>> capture;
        std::string starts;
    };
    for (const Case& c : std::vector<Case>{
             {"no capture", std::nullopt, "No radio is open"},
             {"rate 0", std::pair<uint64_t, uint64_t>{100'000'000, 0}, "No radio is open"},
             {"outside", std::pair<uint64_t, uint64_t>{100'000'000, 2'000'000}, "2m ("}}) {
        if (c.capture) {
            holdCapture(c.capture->first, c.capture->second);
        }
        s.setPlace(WindowPlace::library);
        // Drains the change of place, so the empty list at the end of the case shows that the
        // refusal announced nothing.
        h.settle();
        const ViewToolAnswer a = perform(AppViewTools::ShowRange{144'000'000, 146'000'000, label, 6'250});
        EXPECT_TRUE(a.isError) << c.name;
        EXPECT_EQ(a.json, "") << c.name;
        EXPECT_TRUE(a.text.starts_with(c.starts)) << c.name << ": " << a.text;
        EXPECT_EQ(s.fields().place, WindowPlace::library) << c.name;
        EXPECT_FALSE(s.fields().viewSpanHz) << c.name;
        EXPECT_FALSE(s.fields().viewCentreHz) << c.name;
        EXPECT_TRUE(h.settle().empty()) << c.name;
    }
    EXPECT_TRUE(lines("assistant: ").empty());
}

TEST_F(ViewToolsTest, SelectRecordingAndShowPlace) {
    // rec_a and rec_b share a frequency and therefore a channel, whose key is the frequency in Hz
    // as text.
    s.setRecordings({recording("rec_a", 446'006'250), recording("rec_b", 446'006'250), recording("rec_c", 145'500'000)});
    RecordingManifest manifest;
    manifest.jobID = "rec_b";
    manifest.parts.resize(2);
    manifest.parts[0].part = 1;
    manifest.parts[1].part = 2;
    // Only rec_b has a manifest, with parts 1 and 2. A part number can be refused only against a
    // manifest, which is why part 3 of rec_b fails and part 9 of rec_c passes.
    s.setManifests({{"rec_b", manifest}});
    h.settle();

    struct Case {
        const char* name;
        AppViewTools::SelectRecording ask;
        ViewToolAnswer want;
        std::optional<std::string> channel;
        std::optional<std::string> part;
    };
    const std::string pmr = FrequencyEntry::fieldParts(446'006'250).major;
    const std::string tower = FrequencyEntry::fieldParts(145'500'000).major;
    const std::vector<Case> cases = {
        {"a part the manifest lacks", {"rec_b", 3}, AppViewTools::unknownRecording("rec_b", 3), std::nullopt,
         std::nullopt},
        {"a part it lists", {"rec_b", 2}, AppViewTools::selected("rec_b", 2, pmr), "446006250",
         "corv://recordings/rec_b/2"},
        {"no manifest yet: the part is not tested", {"rec_c", 9}, AppViewTools::selected("rec_c", 9, tower),
         "145500000", "corv://recordings/rec_c/9"},
        {"no part", {"rec_a", std::nullopt}, AppViewTools::selected("rec_a", std::nullopt, pmr),
         "446006250", std::nullopt},
        {"unknown with a part", {"rec_z", 1}, AppViewTools::unknownRecording("rec_z", std::nullopt), "446006250",
         std::nullopt},
    };
    // State carries over from case to case. Choosing rec_a without a part clears the part URI that
    // rec_c left, and the unknown rec_z then leaves rec_a's channel selected. The refusal for
    // rec_z names no part although one was asked for, because the recording itself is unknown.
    for (const Case& c : cases) {
        const ViewToolAnswer a = perform(c.ask);
        EXPECT_EQ(a, c.want) << c.name;
        EXPECT_EQ(s.fields().selectedRecordingChannel, c.channel) << c.name;
        EXPECT_EQ(s.fields().selectedPartURI, c.part) << c.name;
    }
    EXPECT_EQ(s.fields().place, WindowPlace::library);
    // Three lines for five requests: the two refused ones log no selection.
    EXPECT_EQ(lines("session: select recording "),
              (std::vector<std::string>{"session: select recording rec_b part 2", "session: select recording rec_c part 9",
                                        "session: select recording rec_a"}));

    // The place: asked again while shown, the answer is the same.
    EXPECT_EQ(perform(AppViewTools::ShowPlace{ViewPlace::library}), AppViewTools::shown(ViewPlace::library));
    EXPECT_EQ(s.fields().place, WindowPlace::library);
    EXPECT_EQ(perform(AppViewTools::ShowPlace{ViewPlace::radio}), AppViewTools::shown(ViewPlace::radio));
    EXPECT_EQ(s.fields().place, WindowPlace::radio);
}

TEST_F(ViewToolsTest, ABookmarkNamesTheRecording) {
    corvane::testing::TempDir dir("corv-view-tools");
    BookmarkStore store(dir.path() + "/b.json");
    store.load();
    // The bookmark names the channel when its mode agrees with the recording's.
    store.add("Tower", 145'500'000, v1::NFM, 12'500);
    s.store(Field::bookmarks, s.f_.bookmarks, store);
    s.setRecordings({recording("rec_c", 145'500'000)});
    EXPECT_EQ(s.recordingTitle("rec_c"), "Tower");
    // The answer uses the recording's title, so the bookmark's name takes the place of the
    // frequency seen in the test above.
    EXPECT_EQ(perform(AppViewTools::SelectRecording{"rec_c", std::nullopt}),
              AppViewTools::selected("rec_c", std::nullopt, "Tower"));
    EXPECT_EQ(s.recordingTitle("rec_none"), std::nullopt);
}

} // namespace
} // namespace corvane::app
