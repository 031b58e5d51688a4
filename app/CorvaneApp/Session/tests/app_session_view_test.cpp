/*
 * Checks how an open session answers for a known capture: the limits of zoom and centre, tuning to
 * the strongest peak, and the names and flags it reports. The tests write session fields directly
 * or through store(), call a session method, then read fields(), the harness log or the list that
 * settle() returns. That list holds announced changes, so a test that expects silence drains it
 * first.
 */
#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "SessionHarness.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::OpenSession;
using testing::SessionHarness;

// A capture at 100 MHz, 2.4 MS/s, with the window's channel 300 kHz above its centre.
struct ViewTest : ::testing::Test {
    // Must stay declared before s: members are initialised in declaration order, and s refers to a
    // session that h opens.
    SessionHarness h;
    OpenSession& s = h.open();

    ViewTest() {
        s.f_.bands.clear(); // no band: the view is the capture's span
        v1::Capture cap;
        cap.set_capture_id("cap_1");
        cap.set_center_hz(100'000'000);
        cap.set_sample_rate(2'400'000);
        v1::Channel ch;
        ch.set_channel_id("chn_1");
        ch.set_capture_id("cap_1");
        ch.set_offset_hz(300'000);
        ch.set_mode(v1::WFM);
        h.holdLive(s, cap, ch);
    }
};

TEST_F(ViewTest, ZoomStopsAtSixtyFourBinsAndTheCentreNeverGoesBelowZero) {
    // Eight steps are more than the limit allows: 75 kHz is 1/32 of the 2.4 MHz span, and further
    // steps leave it there.
    for (int i = 0; i < 8; ++i) {
        s.stepZoom(AppSession::zoomIn);
    }
    EXPECT_EQ(s.fields().viewSpanHz, 75'000u);
    s.moveView(-5);
    EXPECT_EQ(s.fields().viewCentreHz, 0u);
    // Drains the announcements of the zoom and the first move, so the empty list below speaks for
    // moveView(0) alone.
    h.settle();
    s.moveView(0);
    EXPECT_TRUE(h.settle().empty()) << "the same centre tells no view";
    s.moveView(100'250'000);
    EXPECT_EQ(s.fields().viewCentreHz, 100'250'000u);
}

// The row has 64 bins over 98.8 to 101.2 MHz, so each is 37.5 kHz wide. The middle of bin 48 is
// 98.8 MHz + 48.5 × 37.5 kHz = 100.61875 MHz, the frequency in the expected log line. The 15 dB
// limit is inclusive: -75.0 over a -90 floor tunes and -75.1 does not.
TEST_F(ViewTest, TheStrongestPeakTunesOnlyFifteenDecibelsAboveTheFloor) {
    struct Case {
        const char* name;
        std::vector<float> row;
        bool tunes;
    };
    std::vector<float> quiet(64, -90.0f);
    std::vector<float> below = quiet;
    below[48] = -75.1f;
    std::vector<float> above = quiet;
    above[48] = -75.0f;
    const Case cases[] = {
        {"no row yet", {}, false},
        {"14.9 dB over the floor", below, false},
        {"15 dB over the floor", above, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the notice of the case before, which would otherwise still be there when the
        // tuning case expects none.
        s.setNotice(std::nullopt);
        s.f_.spectrum->latest = c.row;
        // The log grows across the cases, so this count is also the index of the first line the
        // call adds.
        const size_t tunes = h.log->linesOf("tune").size();
        s.centreOnStrongest();
        if (c.tunes) {
            EXPECT_EQ(s.fields().notice, std::nullopt);
            const auto lines = h.log->linesOf("tune");
            ASSERT_GT(lines.size(), tunes);
            EXPECT_EQ(lines.at(tunes), "strongest peak 100618750 Hz at -75 dBFS");
        } else {
            // An empty row gets the same notice as a peak that is too weak.
            EXPECT_EQ(s.fields().notice, "Nothing in the span is 15 dB above the floor");
            EXPECT_EQ(h.log->linesOf("tune").size(), tunes);
        }
    }
}

TEST_F(ViewTest, TheAssistantNeedsAProviderAndTitlesNameTheChannel) {
    struct Case {
        const char* name;
        std::string feature;
        std::string provider;
        std::string model;
        bool has;
    };
    const Case cases[] = {
        {"a provider, no model", "assistant", "anthropic", "", true},
        {"no provider", "assistant", "", "claude", false},
        {"another feature", "speech", "openai", "whisper-1", false},
    };
    for (const Case& c : cases) {
        MirrorState m = s.fields().state;
        // Leaves the case's feature as the only one, so no other entry can decide the answer.
        m.ai.clear_features();
        auto* f = m.ai.add_features();
        f->set_feature(c.feature);
        f->set_provider(c.provider);
        f->set_model(c.model);
        s.store(Field::state, s.f_.state, m);
        EXPECT_EQ(s.hasAssistantModel(), c.has) << c.name;
    }
    EXPECT_FALSE(s.changeNote()) << "no daemon link";
    EXPECT_FALSE(s.keptRecording()) << "no record job";

    // Nothing in the plan or the bookmarks at 100.3 MHz: the frequency in words.
    EXPECT_EQ(s.listeningName(), BookmarkNaming::frequencyWords(100'300'000));
    BookmarkStore named(std::string("/nonexistent/bookmarks.json"));
    named.load(); // a missing file is an empty store
    named.add("Local FM", 100'300'000, v1::WFM, 200'000);
    s.store(Field::bookmarks, s.f_.bookmarks, named);
    EXPECT_EQ(s.listeningName(), "Local FM");

    s.setRecordings({testing::recording("job_a", 162'550'000)});
    // With no bookmark at this frequency the title is the frequency in MHz with four decimals; an
    // unknown job has no title at all.
    EXPECT_EQ(s.recordingTitle("job_a"), "162.5500");
    EXPECT_EQ(s.recordingTitle("job_none"), std::nullopt);
}

} // namespace
} // namespace corvane::app
