/*
 * Checks how a recording's manifest is decoded, completed from files beside it and used for times
 * and matching. decode() works on JSON text alone, while read() also opens the sidecar of each
 * part, so the read tests lay out a temporary folder first. Errors come in two sorts: bad JSON
 * content throws JSONReadError naming the key, and file trouble throws system_error naming the
 * path. The later tests build parts, anchors and transmissions directly in memory and check gap
 * positions, wall times, part matching and durations.
 */
#include "CorvaneClient/Readings/Transmissions.hpp"
#include "CorvaneClient/Recordings/RecordingManifest.hpp"
#include "EnvironmentLocale.hpp"
#include "common/JSONObjectReader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

namespace corvane::app {
namespace {
namespace manifest_cases {

namespace fs = std::filesystem;

struct Directory {
    fs::path path;
    Directory() {
        std::string name = (fs::temp_directory_path() / "corv-manifest-XXXXXX").string();
        path = ::mkdtemp(name.data());
    }
    ~Directory() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    void write(const std::string& name, const std::string& text) const { std::ofstream(path / name) << text; }
};

// Returns the error's text, or an empty string when the JSON decodes. The caller searches it for
// words, so an input that is wrongly accepted fails its case too.
std::string manifestFailure(const std::string& json) {
    try {
        RecordingManifest::decode(json);
    } catch (const corvane::JSONReadError& e) {
        return e.what();
    }
    return "";
}

TEST(RecordingManifestTest, OnlyTheJobIDIsRequired) {
    const auto m = RecordingManifest::decode(R"({"job_id":"rec_1"})");
    EXPECT_EQ(m.jobID, "rec_1");
    EXPECT_EQ(m.uri, "corv://recordings/rec_1");
    EXPECT_EQ(m.kind, "audio");
    EXPECT_TRUE(std::isnan(m.squelchDBFS));
    EXPECT_TRUE(m.parts.empty() && m.anchors.empty() && m.gains.empty() && m.coverageGaps.empty());
    EXPECT_FALSE(m.device || m.gate || m.createdBy);
    EXPECT_EQ(m.frequencyHz + m.bandwidthHz + m.sampleRate + m.bytes, 0u);
    EXPECT_FALSE(m.startedAt());
    // A NaN squelch level is no change: the manifest equals itself and a copy.
    const auto copy = m;
    EXPECT_EQ(m, m);
    EXPECT_EQ(m, copy);
    auto other = m;
    other.squelchDBFS = -40;
    EXPECT_NE(m, other);
}

TEST(RecordingManifestTest, BadValuesFailNamingTheKey) {
    // The large numbers are each one past a type's range: 2^64 for frequency_hz, 2^32 for
    // bandwidth_hz and 2^63 for part_ms, which is signed. A null job_id counts as absent, and keys
    // inside gate, device, parts and gaps are required once their object is there.
    const struct {
        const char* json;
        const char* words; // inside the error
    } cases[] = {
        {R"({})", "lacks \"job_id\""},
        {R"({"job_id":null})", "lacks \"job_id\""},
        {R"({"job_id":7})", "\"job_id\" is not a string"},
        {R"([1])", "not a JSON object"},
        {R"({"job_id":"r",)", "parse"},
        {R"({"job_id":"r","frequency_hz":-1})", "\"frequency_hz\""},
        {R"({"job_id":"r","frequency_hz":1.5})", "\"frequency_hz\""},
        {R"({"job_id":"r","frequency_hz":18446744073709551616})", "\"frequency_hz\""},
        {R"({"job_id":"r","bandwidth_hz":4294967296})", "\"bandwidth_hz\""},
        {R"({"job_id":"r","part_ms":9223372036854775808})", "\"part_ms\""},
        {R"({"job_id":"r","gate":{"kind":"squelch","pre_roll_ms":200}})", "lacks \"hang_ms\""},
        {R"({"job_id":"r","device":{"driver":"rtlsdr","model":"x"}})", "lacks \"serial\""},
        {R"({"job_id":"r","parts":[{"part":1,"start_sample":0}]})", "lacks \"end_sample\""},
        {R"({"job_id":"r","parts":[{"part":1,"start_sample":0,"end_sample":9,"gaps":[{"sample":1}]}]})", "lacks \"samples\""},
        {R"({"job_id":"r","coverage_gaps":[{"from_sample":1,"to_sample":2}]})", "lacks \"reason\""},
        {R"({"job_id":"r","squelch_dbfs":"loud"})", "\"squelch_dbfs\""},
        // The first failing key in reading order is the one named.
        {R"({"job_id":"r","bytes":-1,"mode":3})", "\"mode\""},
    };
    for (const auto& c : cases) {
        const std::string error = manifestFailure(c.json);
        EXPECT_NE(error.find(c.words), std::string::npos) << c.json << ": " << error;
    }
}

TEST(RecordingManifestTest, DefaultsAndUnknownKeys) {
    // Keys the model does not know, such as keep, center_hz and the part's format, are passed
    // over, and a null squelch level reads like an absent one.
    const auto m = RecordingManifest::decode(R"({"job_id":"r","keep":true,"squelch_dbfs":null,"center_hz":5,
        "gate":{"kind":"squelch","pre_roll_ms":200,"hang_ms":800},"anchors":[{}],
        "parts":[{"part":2,"start_sample":10,"end_sample":20,"peak_dbfs":-3.5,"format":"x"}]})");
    EXPECT_TRUE(std::isnan(m.squelchDBFS));
    ASSERT_TRUE(m.gate);
    EXPECT_EQ(m.gate->hangMs, 800u);
    ASSERT_EQ(m.anchors.size(), 1u);
    // Nothing inside an anchor is required, unlike a gate or a part: an empty object gives the
    // default anchor.
    EXPECT_EQ(m.anchors[0], RecordingManifest::Anchor{});
    ASSERT_EQ(m.parts.size(), 1u);
    EXPECT_EQ(m.parts[0].peakDBFS, -3.5);
    EXPECT_FALSE(m.parts[0].meanDBFS);
    // An anchor without a capture id is no capture.
    EXPECT_FALSE(m.parts[0].captureID);
}

TEST(RecordingManifestTest, OneCaptureNamesEveryPart) {
    // The capture ids here come down to a single one, since a repeat adds nothing and an empty id
    // does not count. With one capture there is no doubt which one made each part.
    const auto m = RecordingManifest::decode(R"({"job_id":"r","anchors":[{"capture_id":"cap_a"},
        {"capture_id":"cap_a","from_sample":100},{"capture_id":""}],
        "parts":[{"part":1,"start_sample":0,"end_sample":9},{"part":2,"start_sample":10,"end_sample":20}]})");
    for (const auto& p : m.parts)
        EXPECT_EQ(p.captureID, "cap_a");
}

// Two different captures, so the manifest alone cannot tell which one a part belongs to; that has
// to come from the part's sidecar. Parts 3 and 4 also state a count of squelch opens, which does
// not supply the intervals themselves.
const char* twoCaptures = R"({"job_id":"r","anchors":[{"capture_id":"cap_a","sample_rate":48000},
    {"capture_id":"cap_b","sample_rate":48000}],
    "parts":[{"part":1,"file":"p1.wav","start_sample":0,"end_sample":9},
             {"part":2,"file":"p2.wav","start_sample":10,"end_sample":20},
             {"part":3,"file":"p3.wav","start_sample":20,"end_sample":30,"squelch_opens":1},
             {"part":4,"file":"../p4.wav","start_sample":30,"end_sample":40,"squelch_opens":1}]})";

TEST(RecordingManifestTest, SidecarsCompleteParts) {
    Directory dir;
    dir.write("recording.json", twoCaptures);
    // The sidecar takes the part's file name with .json for .wav. Its rate of 2400000 is used, not
    // the 48000 in the manifest's anchors.
    dir.write("p1.json", R"({"anchor":{"capture_id":"cap_b","sample_rate":2400000},"recording":{"squelch_opens":[{"open_sample":1,"close_sample":5}]}})");
    // p2 has no sidecar; p3's is broken; p4 names a file outside the recording.
    dir.write("p3.json", R"({"anchor":{"capture_id":7}})");
    const auto m = RecordingManifest::read(dir.path.string());
    ASSERT_EQ(m.parts.size(), 4u);
    EXPECT_EQ(m.parts[0].captureID, "cap_b");
    EXPECT_EQ(m.parts[0].captureRate, 2400000u);
    EXPECT_EQ(m.parts[0].squelchIntervals, (std::vector<SquelchInterval>{{1, 5}}));
    // An absent, malformed or out-of-folder sidecar leaves these fields unset and does not fail
    // the read. Part 3's capture_id is a number where a string belongs.
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_FALSE(m.parts[i].captureID) << i;
        EXPECT_FALSE(m.parts[i].captureRate) << i;
        EXPECT_FALSE(m.parts[i].squelchIntervals) << i;
    }
    EXPECT_FALSE(RecordingManifest::partPath(dir.path.string(), m.parts[3]));
    EXPECT_EQ(RecordingManifest::partPath(dir.path.string(), m.parts[0]), (dir.path / "p1.wav").string());
}

TEST(RecordingManifestTest, SidecarEdgeValues) {
    // An empty capture id and a rate of 0 count as not given. An empty squelch_opens list does
    // count: it says that the squelch did not open, which differs from having no list.
    const struct {
        const char* sidecar;
        std::optional<std::string> capture;
        std::optional<uint64_t> rate;
        bool intervals;
    } cases[] = {
        {R"({"anchor":{"capture_id":"","sample_rate":0}})", std::nullopt, std::nullopt, false},
        {R"({"anchor":{"capture_id":"cap_a","sample_rate":null},"recording":{}})", "cap_a", std::nullopt, false},
        {R"({"anchor":null,"recording":{"squelch_opens":[]}})", std::nullopt, std::nullopt, true},
    };
    for (const auto& c : cases) {
        Directory dir;
        dir.write("recording.json", twoCaptures);
        dir.write("p1.json", c.sidecar);
        // Given the manifest's own path and not its folder, read() still finds the sidecars beside
        // it.
        const auto p = RecordingManifest::read((dir.path / "recording.json").string()).parts[0];
        EXPECT_EQ(p.captureID, c.capture) << c.sidecar;
        EXPECT_EQ(p.captureRate, c.rate) << c.sidecar;
        EXPECT_EQ(p.squelchIntervals.has_value(), c.intervals) << c.sidecar;
    }
}

TEST(RecordingManifestTest, ReuseSparesOnlyUnchangedParts) {
    Directory dir;
    dir.write("recording.json", twoCaptures);
    dir.write("p1.json", R"({"anchor":{"capture_id":"cap_a"},"recording":{"squelch_opens":[]}})");
    const auto first = RecordingManifest::read(dir.path.string());
    // The sidecar changes on disk: a reused part keeps what was read before, a changed end reads again.
    dir.write("p1.json", R"({"anchor":{"capture_id":"cap_b"},"recording":{"squelch_opens":[]}})");
    // Passing the earlier manifest lets a part that has not changed keep its sidecar values, so
    // this still shows cap_a although the disk says cap_b.
    EXPECT_EQ(RecordingManifest::read(dir.path.string(), &first).parts[0].captureID, "cap_a");
    std::string grown = twoCaptures;
    // The text replaced is 14 characters long and occurs first in part 1. Its end moves from 9 to
    // 8, so the part no longer matches the earlier one and its sidecar is read again.
    grown.replace(grown.find("\"end_sample\":9"), 14, "\"end_sample\":8");
    dir.write("recording.json", grown);
    EXPECT_EQ(RecordingManifest::read(dir.path.string(), &first).parts[0].captureID, "cap_b");
}

TEST(RecordingManifestTest, FileErrorsNameThePath) {
    Directory dir;
    const std::string fifo = (dir.path / "recording.json").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO in the manifest's place fails at once instead of waiting for a writer.
    for (const std::string& where : {dir.path.string(), fifo, (dir.path / "missing").string()}) {
        try {
            RecordingManifest::read(where);
            ADD_FAILURE() << where;
        } catch (const std::system_error& e) {
            EXPECT_NE(std::string(e.what()).find(dir.path.string()), std::string::npos) << e.what();
        }
    }
    // Any readable file is taken as the manifest itself.
    dir.write("other.json", R"({"job_id":"r9"})");
    EXPECT_EQ(RecordingManifest::read((dir.path / "other.json").string()).jobID, "r9");
}

RecordingPart gapped(uint64_t start, uint64_t end, std::vector<RecordingPart::Gap> gaps) {
    RecordingPart p;
    p.startSample = start;
    p.endSample = end;
    p.gaps = std::move(gaps);
    return p;
}

TEST(RecordingPartTest, GapFractions) {
    // The fractions fit positions in the audio that was kept. In the first case 10000 samples less
    // 2000 dropped leave 8000: the first gap lies after 2000 kept samples (0.25), the second after
    // 7000 - 1000 = 6000 (0.75). Order does not matter, and gaps outside the part are held to 0 or
    // 1. With nothing kept or a reversed range there are no fractions, and the dropped total stops
    // at UINT64_MAX instead of wrapping.
    const struct {
        RecordingPart part;
        uint64_t dropped;
        std::vector<double> fractions;
    } cases[] = {
        {gapped(1000, 11000, {{3000, 1000}, {8000, 1000}}), 2000, {0.25, 0.75}},
        {gapped(1000, 11000, {{8000, 1000}, {3000, 1000}}), 2000, {0.25, 0.75}},
        {gapped(1000, 11000, {{500, 10}, {20000, 10}}), 20, {0, 1}},
        {gapped(1000, 2000, {{1500, 1000}}), 1000, {}},
        {gapped(2000, 1000, {{1500, 1}}), 1, {}},
        {gapped(0, 10, {}), 0, {}},
        {gapped(0, 10, {{5, UINT64_MAX}, {6, 5}}), UINT64_MAX, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.part.droppedSamples(), c.dropped);
        EXPECT_EQ(c.part.gapFractions(), c.fractions);
    }
}

TEST(RecordingPartTest, WallTimeByTheLatestHoldingAnchor) {
    RecordingManifest m;
    // Each anchor ties a capture's sample to a wall time in nanoseconds; its last value is the
    // sample from which it holds. At 1000 samples a second, sample 4999 of cap_a is 1000 + 4999 ms
    // by the first anchor, and from 5000 on the later anchor gives 2000 + 5000 ms. An empty
    // capture id, a wall time of 0, a rate of 0 or an unknown capture gives no time.
    m.anchors = {{"cap_a", 1'000'000'000, 1000, 0, 0}, {"cap_b", 5'000'000'000, 1000, 0, 0},
                 {"cap_a", 2'000'000'000, 1000, 0, 5000}, {"", 9'000'000'000, 1000, 0, 0},
                 {"cap_z", 0, 1000, 0, 0}, {"cap_r", 1'000'000'000, 0, 0, 0}};
    using namespace std::chrono;
    const auto at = [](int64_t ms) { return RecordingManifest::Time(milliseconds(ms)); };
    const struct {
        uint64_t sample;
        const char* capture;
        std::optional<RecordingManifest::Time> time;
    } cases[] = {
        {4999, "cap_a", at(1000 + 4999)}, {5000, "cap_a", at(2000 + 5000)}, {1, "cap_b", at(5001)},
        {1, "", std::nullopt},            {1, "cap_z", std::nullopt},       {1, "cap_r", std::nullopt},
        {1, "cap_q", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m.wallTime(c.sample, c.capture), c.time) << c.sample << " " << c.capture;
}

RecordingPart onCapture(int64_t number, uint64_t start, uint64_t end, std::optional<std::string> capture = "cap_x") {
    RecordingPart p;
    p.part = number;
    p.startSample = start;
    p.endSample = end;
    p.captureID = std::move(capture);
    return p;
}

// Start and end both lie on cap_x, the capture onCapture() also uses by default; endCapture moves
// the end alone to another one.
Transmission heard(uint64_t start, uint64_t end, std::optional<Transmission::Marker> on = std::nullopt,
                   std::optional<Transmission::Marker> off = std::nullopt, const char* endCapture = "cap_x") {
    Transmission t;
    t.start = {"cap_x", start};
    t.end = {endCapture, end};
    t.startMarker = on;
    t.endMarker = off;
    return t;
}

TEST(RecordingPartsTest, MatchingATransmission) {
    using M = Transmission::Marker;
    // A part normally has to hold the whole transmission on the same capture. A part that starts
    // late is accepted with a recordingOn marker and as the first part; one that ends early needs
    // recordingOff and must be the last, and a later part on another capture still makes it not
    // the last. Markers do not help a part with no overlap: 250 to 300 misses 100 to 200.
    const struct {
        const char* what;
        Transmission t;
        std::vector<RecordingPart> parts;
        std::optional<int64_t> part;
    } cases[] = {
        {"inside", heard(100, 200), {onCapture(1, 0, 90), onCapture(2, 90, 300)}, 2},
        {"no capture id", heard(100, 200), {onCapture(1, 0, 300, std::nullopt), onCapture(2, 0, 300, "")}, std::nullopt},
        {"two captures", heard(100, 200, {}, {}, "cap_y"), {onCapture(1, 0, 300)}, std::nullopt},
        {"starts late, no marker", heard(100, 200), {onCapture(1, 150, 300)}, std::nullopt},
        {"starts late, switched on", heard(100, 200, M::recordingOn), {onCapture(1, 150, 300)}, 1},
        {"starts late, not first", heard(100, 200, M::recordingOn), {onCapture(1, 0, 50), onCapture(2, 150, 300)}, std::nullopt},
        {"ends early, last, switched off", heard(100, 200, {}, M::recordingOff), {onCapture(1, 50, 180)}, 1},
        {"ends early, no marker", heard(100, 200), {onCapture(1, 50, 180)}, std::nullopt},
        {"ends early, not last", heard(100, 200, {}, M::recordingOff), {onCapture(1, 50, 180), onCapture(2, 180, 300, "cap_o")}, std::nullopt},
        {"wholly before", heard(100, 200, M::recordingOn), {onCapture(1, 250, 300)}, std::nullopt},
        {"both ends cut", heard(100, 200, M::recordingOn, M::recordingOff), {onCapture(1, 150, 180)}, 1},
    };
    for (const auto& c : cases) {
        const auto found = RecordingParts::match(c.t, c.parts);
        EXPECT_EQ(found ? std::optional(found->part) : std::nullopt, c.part) << c.what;
    }
    RecordingManifest a, b;
    a.uri = "corv://recordings/a";
    b.uri = "corv://recordings/b";
    a.parts = {onCapture(4, 0, 1000)};
    b.parts = {onCapture(7, 0, 1000)};
    // Both recordings hold samples 1 to 2, and the one listed first wins. The result is its URI
    // followed by the part's number, not its place in the list.
    EXPECT_EQ(RecordingParts::keptPartURI(heard(1, 2), {b, a}), "corv://recordings/b/7");
    // The end at 2000 lies past both parts' 1000, and without a recordingOff marker that rules
    // them out.
    EXPECT_EQ(RecordingParts::keptPartURI(heard(1, 2000), {b, a}), std::nullopt);
}

TEST(RecordingManifestTest, PartTimings) {
    RecordingManifest m;
    m.anchors = {{"cap_a", 1'000'000'000, 1000, 0, 0}};
    // With a sample rate the length is samples / rate: 96000 / 48000 is 2 seconds. With a rate of
    // 0 it comes from the anchors: samples 1000 and 3000 fall at 2 and 4 seconds of wall time,
    // again 2 apart. A reversed range or a part without a capture gives 0.
    const struct {
        uint64_t rate;
        RecordingPart part;
        double seconds;
    } cases[] = {
        {48000, [] { auto p = onCapture(1, 0, 0); p.samples = 96000; return p; }(), 2.0},
        {0, onCapture(1, 1000, 3000, "cap_a"), 2.0},
        {0, onCapture(1, 3000, 1000, "cap_a"), 0.0},
        {0, onCapture(1, 1000, 3000, std::nullopt), 0.0},
    };
    for (const auto& c : cases) {
        m.sampleRate = c.rate;
        EXPECT_EQ(m.seconds(c.part), c.seconds);
    }
}

} // namespace manifest_cases
} // namespace
} // namespace corvane::app
