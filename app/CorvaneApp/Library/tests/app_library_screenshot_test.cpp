/*
 * Renders the library with Qt and compares grabbed images with stored references. SetUp fills the
 * session with fixed recordings, levels, words and a playback before anything is shown; the test
 * then shows the body once at a fixed size and grabs the whole, the inspector and the player. The
 * transcribe sheet comes last, because asking for it changes the state the earlier grabs show.
 */
#include "ImageCompare.hpp"
#include "Library/LibraryInspector.hpp"
#include "Library/PageView.hpp"
#include "Library/PlayerBar.hpp"
#include "Library/SpeechDialogs.hpp"
#include "LibraryFixture.hpp"

#include <gtest/gtest.h>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using namespace std::chrono_literals;
using testing::FixturePart;
using testing::fixtureRecording;

// A library with two channels, one of them recording, a clipped part with a gap, level graphs, a
// transcript and a part playing half way.
struct LibraryScreenshots : ::testing::Test, testing::LibraryFixture {
    const testing::ImageCompare compare = testing::imageCompare(CORVANE_TEST_REFERENCES);

    void SetUp() override {
        PageView::scrollMilliseconds() = 0;
        const auto t = now() - 3h;
        // job_a and job_c share 446'162'500 Hz, so three recordings make two channels; job_c
        // starts 40 days before job_a.
        add({fixtureRecording("job_a", 446'162'500, t, {{0, 10}, FixturePart(20, 8).clippedWithGap(120), {40, 5}}),
             fixtureRecording("job_b", 145'500'000, t - 1h, {{0, 12}}),
             fixtureRecording("job_c", 446'162'500, t - 24h * 40, {{0, 6}, {10, 6}})});
        std::map<std::string, std::vector<float>> graphs;
        for (int part = 1; part <= 3; ++part) {
            std::vector<float> levels;
            for (int i = 0; i < 16; ++i) {
                // Computed, not random, so each run draws the same bars: between 0.2 and 0.9,
                // shifted by the part number. Part 1 starts at 0.2 + 0.7 * sin(1), about 0.79.
                levels.push_back(float(0.2 + 0.7 * std::abs(std::sin(i * 0.7 + part))));
            }
            graphs["corv://recordings/job_a/" + std::to_string(part)] = levels;
        }
        s->store(Field::levelGraphs, s->f_.levelGraphs, graphs);
        SpeechLine line;
        line.jobID = "tr_1";
        line.recordID = "r1";
        line.recordingID = "job_a";
        line.part = 1;
        line.partURI = "corv://recordings/job_a/1";
        line.over = 1;
        line.text = "Base to unit four, meet at the north gate in ten minutes";
        line.model = "whisper-1";
        line.confidence = 0.92;
        line.callsigns = {"DL1ABC"};
        s->setSpeechLines({{"job_a", {line}}});
        s->setSelectedRecordingChannel("446162500");
        s->setSelectedPartURI("corv://recordings/job_a/2");
        // The id must equal that of the mirrored playback below, and the URI that of the selected
        // part.
        PartPlayback playing;
        playing.playbackID = "pb_1";
        playing.playingURI = "corv://recordings/job_a/2";
        s->store(Field::partPlayback, s->f_.partPlayback, playing);
        // Works on a copy of the whole state, so storing it back keeps what the mirror already
        // held.
        MirrorState m = s->fields().state;
        v1::Playback p;
        p.set_playback_id("pb_1");
        p.set_sample_rate(48'000);
        // 192'000 frames at 48'000 a second is 4 s, half of part 2's 8 s.
        p.set_position(192'000);
        p.set_samples(384'000);
        m.playbacks.push_back(p);
        s->store(Field::state, s->f_.state, m);
        // The other channel records: its row shows the recording dot.
        recordRunning("job_b", 145'500'000);
    }
};

TEST_F(LibraryScreenshots, TheLibraryItsInspectorItsPlayerAndTheSheet) {
    show(QSize(1360, 731));
    EXPECT_TRUE(compare.matches(body->grab().toImage(), "library_body"));
    EXPECT_TRUE(compare.matches(body->inspector()->grab().toImage(), "library_inspector_clipped"));
    EXPECT_TRUE(compare.matches(body->player()->grab().toImage(), "library_player_playing"));
    s->setTranscribeAgainFor(std::string("job_a"));
    // The sheet is looked up only after the pending work has run.
    settle();
    ASSERT_NE(body->dialogs()->sheet(), nullptr);
    EXPECT_TRUE(compare.matches(body->dialogs()->sheet()->grab().toImage(), "library_sheet"));
}

} // namespace
} // namespace corvane::app
