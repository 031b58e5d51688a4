/*
 * Checks how a recording's manifest and part sidecars are read from disk, and what is computed
 * from them. The reader tests write JSON into a temporary directory and read it back; the later
 * ones build the structs by hand, so the arithmetic is tested without files. Two sample counts run
 * side by side: start_sample, end_sample, gaps and squelch openings count capture samples, while a
 * part's samples count at the recording's own sample_rate. Many expected values depend on keeping
 * the two apart. Most figures can be checked by hand from the numbers in each test.
 */
#include "pkg/corvane/RecordingReaders.hpp"

#include "FakeDaemon.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <limits>

namespace corvane::tools {
namespace {

using testing::TempDir;

// The temporary stream is closed at the end of the statement, so the text is on disk before a
// reader opens the file. An existing file is replaced, which lets the tests reuse one name.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Part 1 spans 2,400,000 capture samples at 2.4 MHz and holds 48,000 samples at 48 kHz, one second
// either way. Part 2 covers half a second. It leaves out squelch_open_ms, the manifest has no
// squelch level, and future_key stands for a key the reader does not know and must pass over.
const char* kManifest = R"({
  "job_id": "job_x", "uri": "corv://recordings/job_x", "kind": "audio", "frequency_hz": 146520000,
  "mode": "nfm", "bandwidth_hz": 12500, "sample_rate": 48000, "format": "wav", "part_ms": 60000,
  "started_at_ns": 1700000000000000000, "ended_by": "user", "future_key": {"nested": [1, 2]},
  "gate": {"kind": "squelch", "pre_roll_ms": 500, "hang_ms": 500},
  "anchors": [
    {"capture_id": "cap_a", "host_time_ns": 1000000000, "sample_rate": 2400000, "drift_ppm": 0, "from_sample": 0},
    {"capture_id": "cap_b", "host_time_ns": 5000000000, "sample_rate": 2400000, "drift_ppm": 10,
     "from_sample": 2400000}
  ],
  "parts": [
    {"part": 1, "file": "part.0001.wav", "start_sample": 0, "end_sample": 2400000, "samples": 48000,
     "bytes": 96044, "squelch_opens": 2, "squelch_open_ms": 750, "gaps": [{"sample": 10, "samples": 1200000}]},
    {"part": 2, "file": "part.0002.wav", "start_sample": 2400000, "end_sample": 3600000, "samples": 24000,
     "bytes": 48044, "squelch_opens": 3, "gaps": [{"sample": 2400010, "samples": 240000}]}
  ]
})";

TEST(RecordingManifestTest, ReadsDirectoryOrFileAndDerivedValues) {
    TempDir dir;
    writeFile(dir.path() + "/recording.json", kManifest);
    // A directory, a directory with a trailing slash and the file itself must all lead to the same
    // manifest.
    for (const std::string& path : {dir.path(), dir.path() + "/", dir.path() + "/recording.json"}) {
        Result<RecordingManifest> m = ReadRecordingManifest(path);
        ASSERT_TRUE(m) << path << ": " << m.error().message();
        EXPECT_EQ(m->JobID, "job_x");
        ASSERT_EQ(m->Parts.size(), 2u);
        EXPECT_EQ(m->Parts[1].File, "part.0002.wav");
        // A key that is absent stays unset instead of becoming 0, so a caller can tell "not
        // recorded" from a real zero.
        EXPECT_FALSE(m->SquelchDBFS.has_value());
        EXPECT_FALSE(m->Parts[1].SquelchOpenMs.has_value());
        EXPECT_EQ(m->Gate->HangMs, 500u);
    }
    RecordingManifest m = *ReadRecordingManifest(dir.path());
    // The length comes from the samples the parts hold: (48,000 + 24,000) / 48,000 Hz = 1.5 s.
    EXPECT_EQ(m.DurationMs(), 1500);
    EXPECT_EQ(m.CaptureRate(), 2400000u);
    EXPECT_EQ(m.SquelchOpens(), 5);
    const auto [gaps, span] = m.Dropped();
    EXPECT_EQ(gaps, 2);
    EXPECT_EQ(span, std::chrono::milliseconds(600)); // 1,440,000 samples at 2.4 MHz
    EXPECT_EQ(m.StartedAt().time_since_epoch(), std::chrono::nanoseconds(1700000000000000000));

    // Part 2 starts at the second anchor's first sample; part 1 only the first anchor covers.
    auto [t1, ok1] = m.PartStartedAt(m.Parts[0]);
    auto [t2, ok2] = m.PartStartedAt(m.Parts[1]);
    EXPECT_TRUE(ok1 && ok2);
    EXPECT_EQ(t1.time_since_epoch(), std::chrono::seconds(1));
    // An anchor's host time belongs to capture sample 0, not to its from_sample. Part 2 starts at
    // sample 2,400,000, which is 1 s at 2.4 MHz, and a drift of 10 ppm adds 10,000 ns to that
    // second.
    EXPECT_EQ(t2.time_since_epoch(), std::chrono::nanoseconds(5000000000 + 1000010000));
    RecordingPart early = m.Parts[0];
    // The anchor that is left begins at sample 2,400,000, after part 1's start at 0, so nothing
    // can place that part in time.
    m.Anchors.erase(m.Anchors.begin());
    EXPECT_FALSE(m.PartStartedAt(early).second);
}

TEST(RecordingManifestTest, FailuresAndZeroValues) {
    TempDir dir;
    Result<RecordingManifest> missing = ReadRecordingManifest(dir.path());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("recording.json: No such file"), std::string::npos);

    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"{", "not valid JSON"},
        {"[]", "not a JSON object"},
        {R"({"sample_rate": -1})", "key \"sample_rate\" should hold a number of 0 or more"},
        {R"({"bandwidth_hz": 5000000000})", "key \"bandwidth_hz\" should hold a smaller number"},
        {R"({"parts": {"part": 1}})", "key \"parts\" should hold a list"},
        {R"({"parts": [{"file": 3}]})", "key \"file\" should hold a text"},
    };
    for (const Case& c : cases) {
        writeFile(dir.path() + "/recording.json", c.text);
        Result<RecordingManifest> m = ReadRecordingManifest(dir.path());
        ASSERT_FALSE(m) << c.text;
        EXPECT_EQ(m.error().message(), c.want);
    }
    // An empty object is a valid manifest. Its sample rate is 0, so the figures must come out as
    // zero without dividing by it.
    writeFile(dir.path() + "/recording.json", "{}");
    RecordingManifest empty = *ReadRecordingManifest(dir.path());
    EXPECT_EQ(empty.DurationMs(), 0);
    EXPECT_EQ(empty.StartedAt(), WallTime{});
    EXPECT_EQ(empty.Dropped().second.count(), 0);
}

// A damaged file may hold counts and times no recording reaches: every figure stops at the end of its
// range instead of overflowing.
TEST(RecordingManifestTest, FiguresHoldAtTheirRangeForImpossibleCounts) {
    TempDir dir;
    // At a rate of 1 every sample lasts a whole second, so 18446744073709551615 samples pass the
    // range of both milliseconds and nanoseconds. Each part's squelch_opens is already the largest
    // int, so adding the two would overflow as well.
    writeFile(dir.path() + "/recording.json", R"({
      "job_id": "job_x", "sample_rate": 1,
      "anchors": [{"host_time_ns": 9223372036854775807, "sample_rate": 1, "drift_ppm": 1e300, "from_sample": 0}],
      "parts": [
        {"part": 1, "file": "a.wav", "start_sample": 5, "samples": 18446744073709551615, "squelch_opens": 2147483647,
         "squelch_open_ms": 9223372036854775807, "gaps": [{"sample": 0, "samples": 18446744073709551615}]},
        {"part": 2, "file": "b.wav", "start_sample": 5, "samples": 18446744073709551615, "squelch_opens": 2147483647,
         "squelch_open_ms": 9223372036854775807}
      ]})");
    const RecordingManifest m = *ReadRecordingManifest(dir.path());
    constexpr auto kMaxNs = std::chrono::nanoseconds::max();
    EXPECT_EQ(m.DurationMs(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(m.SquelchOpens(), std::numeric_limits<int>::max());
    EXPECT_EQ(m.Dropped().second, kMaxNs);
    // One part's count already overflows when its milliseconds become nanoseconds, before the
    // second part is added.
    EXPECT_EQ(*m.SquelchOpenTime(dir.path()), kMaxNs);
    const auto [at, placed] = m.PartStartedAt(m.Parts[0]);
    EXPECT_TRUE(placed);
    // The anchor's host time is itself the largest value, so any offset added for the part's start
    // has to stop there.
    EXPECT_EQ(at.time_since_epoch(), kMaxNs);
}

TEST(PartSidecarTest, NamesAndBareFileRule) {
    TempDir dir;
    writeFile(dir.path() + "/part.0001.json",
              R"({"sample_rate": 48000, "anchor": {"capture_id": "cap_a", "sample_rate": 2400000},
                  "recording": {"part": 1, "squelch_opens": [{"open_sample": 100, "close_sample": 2500}]}})");
    writeFile(dir.path() + "/plain.json", R"({"sample_rate": 8000})");
    writeFile(dir.path() + "/broken.json", R"({"recording": {"squelch_opens": 5}})");

    RecordingPart p;
    p.Part = 1;
    // The sidecar's name is the part's file name with its last extension replaced by .json, so
    // this one leads to part.0001.json and the inner dot stays.
    p.File = "part.0001.wav"; // only the last extension goes
    Result<RecordingSidecar> s = ReadPartSidecar(dir.path(), p);
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(s->Anchor.SampleRate, 2400000u);
    ASSERT_EQ(s->Recording.SquelchOpens.size(), 1u);
    EXPECT_EQ(s->Recording.SquelchOpens[0].CloseSample, 2500u);

    p.File = "plain"; // no extension at all
    EXPECT_EQ(ReadPartSidecar(dir.path(), p)->SampleRate, 8000u);

    p.File = "broken.wav";
    Result<RecordingSidecar> bad = ReadPartSidecar(dir.path(), p);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), dir.path() + "/broken.json: key \"squelch_opens\" should hold a list");
    // The outer message adds the path, and the error from the JSON reader stays reachable as its
    // cause.
    ASSERT_NE(bad.error().cause(), nullptr);

    p.File = "absent.wav";
    EXPECT_NE(ReadPartSidecar(dir.path(), p).error().message().find("absent.json: No such file"),
              std::string::npos);

    // A manifest must not reach outside its recording through a part's file.
    for (const char* name : {"../part.0001.wav", "/etc/passwd", "sub/part.0001.wav", "..", ".", ""}) {
        p.File = name;
        Result<RecordingSidecar> refused = ReadPartSidecar(dir.path(), p);
        ASSERT_FALSE(refused) << name;
        EXPECT_NE(refused.error().message().find("is not a file name inside the recording's directory"),
                  std::string::npos);
        // The reader and IsBareFileName must agree on the same names, the empty one and the two
        // dot names included.
        EXPECT_FALSE(IsBareFileName(name));
    }
    EXPECT_TRUE(IsBareFileName("part.0001.wav"));
}

TEST(SquelchOpenTimeTest, CountsAndSidecarFailures) {
    TempDir dir;
    RecordingManifest m;
    m.Parts.resize(2);
    m.Parts[0].Part = 1;
    // This part carries its own figure, so its sidecar is not needed; its File is empty and could
    // not be read anyway.
    m.Parts[0].SquelchOpenMs = 750;
    m.Parts[1].Part = 2;
    m.Parts[1].File = "p2.wav";
    m.Anchors.push_back({"cap", 0, 1000, 0, 0});

    EXPECT_TRUE(m.SquelchOpenTime(dir.path())
                    .error()
                    .message()
                    .starts_with("part 2 has no squelch_open_ms and its sidecar could not be read: open "));

    // The sidecar has no rate: the manifest's anchor counts; a reversed opening adds nothing.
    writeFile(dir.path() + "/p2.json", R"({"recording": {"squelch_opens": [
        {"open_sample": 100, "close_sample": 350}, {"open_sample": 900, "close_sample": 800}]}})");
    // Part 1 gives 750 ms. Part 2's first opening lasts 350 - 100 = 250 samples, which is 250 ms
    // at the anchor's rate of 1000.
    EXPECT_EQ(*m.SquelchOpenTime(dir.path()), std::chrono::milliseconds(1000));

    m.Anchors.clear();
    // With neither a sidecar rate nor an anchor the total is an error, rather than a sum that
    // silently leaves part 2 out.
    EXPECT_EQ(m.SquelchOpenTime(dir.path()).error().message(),
              "part 2's sidecar gives no capture rate to count its squelch openings in");
}

TEST(OversTest, SegmentsGroupAndClip) {
    using O = std::vector<SquelchOpening>;
    struct Case {
        const char* name;
        O openings;
        uint64_t start, end, preRoll, hang;
        // The last two numbers of a span are the first and last opening in it, counted from 1.
        std::vector<OverSpan> want;
    } cases[] = {
        {"two openings inside the hang form one span",
         O{{1000, 2000}, {2300, 2600}},
         0,
         100000,
         500,
         500,
         {{500, 3100, 1, 2}}},
        {"a later pre-roll stops at the earlier span's end",
         O{{1000, 1100}, {1800, 1900}},
         0,
         100000,
         1000,
         500,
         {{0, 1600, 1, 1}, {1600, 2400, 2, 2}}},
        {"pre-roll never reaches before the part", O{{300, 400}}, 200, 100000, 1000, 0, {{200, 400, 1, 1}}},
        {"the end is clipped and empty spans dropped",
         O{{100, 200}, {5000, 6000}},
         0,
         4000,
         0,
         100,
         {{100, 300, 1, 1}}},
        {"an opening still open counts from its open sample",
         O{{100, 0}},
         0,
         1000,
         0,
         50,
         {{100, 150, 1, 1}}},
    };
    // In the first case 2000 + 500 reaches past the next opening at 2300, so the two join. In the
    // second the hang ends at 1600, before the opening at 1800. Its pre-roll would reach back to
    // 800 but is cut at 1600, because a pre-roll does not join spans. In the fourth, the second
    // opening starts at 5000, past the part's end at 4000, and nothing of it is left.
    for (const Case& c : cases) {
        EXPECT_EQ(Segments(c.openings, c.start, c.end, c.preRoll, c.hang), c.want) << c.name;
    }
}

TEST(OversTest, OverRangeChoices) {
    RecordingManifest m;
    m.SampleRate = 48000;
    RecordingPart part;
    part.Part = 2;
    part.StartSample = 0;
    part.EndSample = 100000;
    RecordingSidecar s;
    s.Anchor.SampleRate = 1000; // half a second is 500 samples

    EXPECT_EQ(OverRange(m, s, part, 1).error().message(),
              "part 2 lists no squelch openings, so it has no overs to choose from; only a gated recording "
              "records them");
    s.Recording.SquelchOpens = {{5000, 6000}};
    EXPECT_EQ(OverRange(m, s, part, 2).error().message(), "part 2 has one over; --over 1 plays it");
    // Half a second is added on each side: 5000 - 500 and 6000 + 500.
    EXPECT_EQ(*OverRange(m, s, part, 1), (std::pair<uint64_t, uint64_t>{4500, 6500}));

    // Openings 0.3 s apart with a 0.5 s hang: over 2 plays what over 1 plays.
    s.Recording.SquelchOpens = {{1000, 2000}, {2300, 2600}, {50000, 51000}};
    // Overs are numbered by opening, not by joined span, so three openings give three choices
    // although the first two play the same range.
    EXPECT_EQ(OverRange(m, s, part, 0).error().message(), "part 2 has 3 overs; choose one from 1 to 3");
    EXPECT_EQ(*OverRange(m, s, part, 2), *OverRange(m, s, part, 1));
    EXPECT_EQ(*OverRange(m, s, part, 3), (std::pair<uint64_t, uint64_t>{49500, 51500}));

    part.EndSample = 40000;
    // The part now ends at 40,000, before the third opening at 50,000, so clipping leaves nothing
    // to play.
    EXPECT_EQ(OverRange(m, s, part, 3).error().message(), "over 3 of part 2 lies outside the part's samples");

    // Without any capture rate: the part's own span and samples give one, else nothing does.
    s.Anchor.SampleRate = 0;
    part.Samples = 800;
    // The part spans 40,000 capture samples and holds 800 samples at 48 kHz, so the capture ran 50
    // times as fast, at 2,400,000 Hz.
    EXPECT_DOUBLE_EQ(PartCaptureRate(m, &s, part), 40000.0 / 800 * 48000);
    part.Samples = 0;
    EXPECT_EQ(OverRange(m, s, part, 1).error().message(),
              "part 2 gives no capture rate to place its overs by");
    m.Anchors.push_back({"cap", 0, 2400000, 0, 0});
    // The sidecar may be null; the manifest's anchor then gives the rate, even though the part
    // holds no samples to work one out from.
    EXPECT_DOUBLE_EQ(PartCaptureRate(m, nullptr, part), 2400000.0);
}

TEST(RecordingURITest, Forms) {
    struct Case {
        const char* uri;
        // A Part of 0 means that the URI names the whole recording, so an explicit /0 is refused
        // instead of meaning the same thing.
        std::optional<ParsedRecordingURI> want;
    } cases[] = {
        {"corv://recordings/job_x", ParsedRecordingURI{"job_x", 0}},
        {"corv://recordings/job_x/2", ParsedRecordingURI{"job_x", 2}},
        {"corv://recordings/job_x/+3", ParsedRecordingURI{"job_x", 3}},
        {"corv://recordings/job_x/0", std::nullopt},
        {"corv://recordings/job_x/-2", std::nullopt},
        {"corv://recordings//2", std::nullopt},
        {"corv://recordings/job_x/2/a", std::nullopt},
        {"corv://recordings/job_x/", std::nullopt},
        {"corv://recordings/job_x/99999999999", std::nullopt},
        {"corv://recordings/", std::nullopt},
        {"corv://jobs/job_x", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<ParsedRecordingURI> got = ParseRecordingURI(c.uri);
        // Both sides must agree on having a value before the block below reads want through its
        // arrow.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.uri;
        if (got) {
            EXPECT_EQ(got->JobID, c.want->JobID) << c.uri;
            EXPECT_EQ(got->Part, c.want->Part) << c.uri;
        }
    }
}

} // namespace
} // namespace corvane::tools
