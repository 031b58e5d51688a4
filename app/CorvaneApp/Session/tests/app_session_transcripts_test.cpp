/*
 * Checks how a session exports, plays and searches the transcript of one recording, with a
 * TuneFake in the daemon's place. The fixture loads the manifest, and each test puts speech lines
 * or a daemon connection straight into the session's own fields before calling it. Results are
 * read from the published fields, the log, files on disk or the requests the fake received.
 * Exports and plays return tasks that need the harness queue to run, so tests wait for them
 * through finish() before asserting.
 */
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "SessionHarness.hpp"
#include "TuneFakes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using namespace std::chrono_literals;
using testing::OpenSession;
using testing::SessionHarness;
using testing::fileBytes;

const std::string transcriptPart1 = "corv://recordings/job_a/1";

// Builds one spoken line of part 1. With a sample it is dated on cap_1, the capture that
// transcriptManifest() anchors; with nullopt it lands on cap_9 and stays undated, which the SRT
// export needs for its left-out case.
SpeechLine line(int64_t over, std::string text, std::optional<uint64_t> sample) {
    SpeechLine l;
    l.jobID = "job_t";
    l.recordID = "r" + std::to_string(over);
    l.recordingID = "job_a";
    l.part = 1;
    l.partURI = transcriptPart1;
    l.over = over;
    l.text = std::move(text);
    // A capture the manifest has no anchor for dates nothing.
    l.time.set_capture_id(sample ? "cap_1" : "cap_9");
    l.time.set_sample_index(sample.value_or(1));
    return l;
}

// Part 1 of job_a on capture cap_1 at 48 kHz, one second of capture samples, two overs in it.
RecordingManifest transcriptManifest() {
    RecordingManifest m;
    m.jobID = "job_a";
    m.uri = "corv://recordings/job_a";
    m.frequencyHz = 446'006'250;
    RecordingManifest::Anchor a;
    a.captureID = "cap_1";
    a.hostTimeNs = int64_t{1'766'000'000} * 1'000'000'000;
    a.sampleRate = 48'000;
    m.anchors = {a};
    RecordingPart p;
    p.part = 1;
    p.captureID = "cap_1";
    p.startSample = 0;
    p.endSample = 480'000;
    p.samples = 480'000;
    p.squelchOpens = 2;
    // Interval n is over n, counted from one: over 1 runs from sample 48,000 to 96,000, which is
    // second 1 to 2 at 48 kHz, and over 2 from second 5 to 6. The playback test's expected sample
    // ranges rest on these numbers.
    p.squelchIntervals = std::vector<SquelchInterval>{{48'000, 96'000}, {240'000, 288'000}};
    m.parts = {p};
    return m;
}

struct TranscriptsTest : ::testing::Test {
    // Members are built in this order: the session comes from h, and dir needs the fake's
    // directory, so fake and h must stay above them.
    tools::testing::TuneFake fake;
    SessionHarness h;
    OpenSession& s = h.open();
    std::filesystem::path dir = std::filesystem::path(fake.dir()) / "out";

    TranscriptsTest() {
        h.environment["TZ"] = "UTC";
        std::filesystem::create_directories(dir);
        s.f_.manifests["job_a"] = transcriptManifest();
        s.setRecordings({testing::recording("job_a", 446'006'250)});
    }
    // Stops the session while the harness and the fake it works with still exist; members are
    // destroyed only after this body.
    ~TranscriptsTest() override { s.stop(); }
    // A failed ASSERT returns from this helper, not from the test, so the test goes on with an
    // unfinished task.
    void waitFor(const std::function<bool()>& done) { ASSERT_TRUE(h.runQueuedUntil(done)); }
    // The task is held by reference; one passed as a temporary lives until the whole finish()
    // statement ends, so the lambda can poll it throughout.
    template <class T> void finish(const Task<T>& t) {
        waitFor([&] { return t.done(); });
    }
};

TEST_F(TranscriptsTest, ExportsWriteTheTranscriptWholeAndSayWhatWasLeftOut) {
    // Over 1 is dated at sample 48,000 and over 2 has no date, so the text export has nothing to
    // report while the SRT export must log one line left out.
    s.f_.speechLines["job_a"] = {line(1, "CQ CQ de DL1ABC", 48'000), line(2, "QSL\nthanks", std::nullopt)};
    struct Case {
        SpeechExportFormat format;
        std::string file;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {SpeechExportFormat::text, "a.txt", {"job_a exported as text to " + (dir / "a.txt").string()}},
        {SpeechExportFormat::srt, "a.srt",
         {"job_a exported as srt to " + (dir / "a.srt").string(), "1 lines left out of the SRT: nothing dates them"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The log grows across cases; remembering its size lets the comparison below take just the
        // lines this export added.
        const auto before = h.log->linesOf("speech").size();
        std::ofstream(dir / c.file) << "an older, longer file that the export replaces entirely";
        finish(s.exportSpeech("job_a", c.format, (dir / c.file).string()));
        const RecordingSpeech* spoken = s.speech("job_a");
        ASSERT_NE(spoken, nullptr);
        const auto made =
            SpeechRecords::exportSpeech(*spoken, transcriptManifest(), c.format, s.calendar().zone, 500, 500);
        EXPECT_EQ(fileBytes(dir / c.file), made.text);
        EXPECT_NE(made.text.find("CQ CQ de DL1ABC"), std::string::npos);
        const auto lines = h.log->linesOf("speech");
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()), c.lines);
        EXPECT_EQ(s.fields().notice, std::nullopt);
    }
    EXPECT_EQ(fileBytes(dir / "a.srt").substr(0, 2), "1\n");

    // A folder that is a regular file cannot take the file: said, and no line claims it was written.
    std::ofstream(dir / "plain") << "x";
    const auto before = h.log->linesOf("speech").size();
    finish(s.exportSpeech("job_a", SpeechExportFormat::text, (dir / "plain" / "a.txt").string()));
    ASSERT_TRUE(s.fields().notice);
    EXPECT_TRUE(s.fields().notice->starts_with("Could not export the words: ")) << *s.fields().notice;
    EXPECT_EQ(h.log->linesOf("speech").size(), before);
    EXPECT_EQ(fileBytes(dir / "plain"), "x");

    // No speech loaded: nothing written, nothing said.
    s.setNotice(std::nullopt);
    finish(s.exportSpeech("job_b", SpeechExportFormat::text, (dir / "b.txt").string()));
    EXPECT_FALSE(std::filesystem::exists(dir / "b.txt"));
    EXPECT_EQ(s.fields().notice, std::nullopt);
}

TEST_F(TranscriptsTest, AnOverPlaysFromItsPreRollAndPausesWhenPlayedAgain) {
    s.f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
    s.f_.partPlayback.queue.start(std::vector<std::string>{"corv://recordings/job_a/2", "corv://recordings/job_a/3"});
    finish(s.play(transcriptPart1, 2));
    EXPECT_EQ(s.fields().selectedPartURI, transcriptPart1);
    EXPECT_EQ(s.fields().selectedOver, 2);
    EXPECT_TRUE(s.fields().partPlayback.queue.isEmpty()) << "no queued part follows an over";
    ASSERT_EQ(fake.playbackStarts().size(), 1u);
    // Over 2 opens at 240,000 and closes at 288,000. Playback is widened by 24,000 samples, half a
    // second at 48 kHz, on both sides: 216,000 to 312,000.
    EXPECT_EQ(fake.playbackStarts()[0].start_sample(), 240'000u - 24'000u);
    EXPECT_EQ(fake.playbackStarts()[0].end_sample(), 288'000u + 24'000u);
    EXPECT_EQ(h.log->linesOf("playback").at(0), "over 2 of " + transcriptPart1);

    // Listed and played again: paused; then resumed.
    v1::Playback listed;
    listed.set_playback_id(*s.fields().partPlayback.playbackID);
    MirrorState m = s.fields().state;
    m.playbacks.push_back(listed);
    // The toggle depends on the mirrored state: play() pauses because this over's playback is
    // listed there, and resumes once the listing says paused.
    s.store(Field::state, s.f_.state, m);
    finish(s.play(transcriptPart1, 2));
    EXPECT_EQ(fake.count("PausePlayback " + listed.playback_id()), 1u);
    listed.set_paused(true);
    m.playbacks = {};
    m.playbacks.push_back(listed);
    s.store(Field::state, s.f_.state, m);
    finish(s.play(transcriptPart1, 2));
    EXPECT_EQ(fake.count("ResumePlayback " + listed.playback_id()), 1u);

    // Another over of the part starts from its own pre-roll; one the part cannot place plays it whole.
    finish(s.play(transcriptPart1, 1));
    EXPECT_EQ(fake.playbackStarts().back().start_sample(), 48'000u - 24'000u);
    // The part has two squelch intervals, so over 7 has no range of its own; the end sample of 0
    // goes with the whole-part line in the log.
    finish(s.play(transcriptPart1, 7));
    EXPECT_EQ(fake.playbackStarts().back().end_sample(), 0u);
    const auto lines = h.log->linesOf("playback");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "over 7 of " + transcriptPart1 + ", whole part"),
              lines.end());
}

TEST_F(TranscriptsTest, ABlankSearchLoadsNothingAndAHitOpensItsEarlierDay) {
    s.f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
    s.setRecordingsQuery(" \t ");
    s.searchSpeech();
    EXPECT_TRUE(s.fields().speechLoads.empty());
    // The lower-case query has to find DL1ABC in the words set further down, so matching ignores
    // case.
    s.setRecordingsQuery("dl1abc");
    s.searchSpeech();
    EXPECT_EQ(s.fields().speechLoads.size(), 1u);
    s.f_.speechLoads.clear();

    // A hit in a day that is long past: selecting it opens that day, once.
    RecordingSummary old = testing::recording("job_a", 446'006'250);
    old.startedAt = RecordingTime(std::chrono::seconds(1'766'000'000));
    s.setRecordings({old});
    h.wallNow = *old.startedAt + std::chrono::hours(24 * 10);
    s.f_.speechLines["job_a"] = {line(1, "CQ CQ de DL1ABC", 48'000)};
    const RecordingChannel channel = s.recordingChannels().at(0);
    const auto hit = s.speechHit(channel);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->over(), 1);
    s.select(*hit, channel);
    EXPECT_EQ(s.fields().selectedRecordingChannel, channel.id());
    EXPECT_EQ(s.fields().selectedPartURI, transcriptPart1);
    EXPECT_EQ(s.fields().selectedOver, 1);
    ASSERT_EQ(s.fields().openedDays.size(), 1u);
    s.select(*hit, channel);
    EXPECT_EQ(s.fields().openedDays.size(), 1u);
    // A hit belongs to the current query: the same channel and words give none once the query
    // matches nothing.
    s.setRecordingsQuery("nobody said this");
    EXPECT_FALSE(s.speechHit(channel));
}

} // namespace
} // namespace corvane::app
