/*
 * Writes manifests and part sidecars, then checks the output from two sides: decoded back into the
 * struct it must equal the input, and parsed as plain JSON it must hold the right keys. Two
 * fixture functions supply well-filled records, and the tests copy one and change single members
 * to reach a case. Failures are kept apart by exception type: a number that JSON cannot carry is
 * an encoding error, an unusable path is a system error.
 */
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CorvaneServer/Recording/JSONObjectReader.hpp"
#include "CorvaneServer/Recording/RecordingFiles.hpp"
#include "CorvaneServer/Recording/tests/RecordingTestSupport.hpp"

namespace corvane::server {
namespace {

using namespace testing;

const std::string jobID = "job_01JBZ2Q7R8S9T0V1W2X3Y4Z5A6";

// nlohmann::json keeps object members in a sorted map by default, so the names come back
// alphabetical whatever their order in the text. The result can be compared with a fixed list, but
// it proves nothing about the order in the file.
std::vector<std::string> keysOf(const nlohmann::json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// Starts from a decoded manifest so that members not set below, such as the URI, hold the
// decoder's values. The round trip notices a lost member only if its value here differs from the
// default, so a new manifest member needs a distinctive value in this function.
RecordingManifest fullManifest() {
    RecordingManifest m = RecordingManifest::decode("{\"job_id\": \"" + jobID + "\"}");
    m.frequencyHz = 162'550'000;
    m.mode = "NFM";
    m.bandwidthHz = 12'500;
    m.sampleRate = 48'000;
    m.format = "wav-s16";
    m.device = RecordingDevice{"rtlsdr", "R820T", "0001"};
    m.gains = {{"LNA", 29.7}};
    m.squelchDbfs = -42.5;
    m.gate = RecordingGateInfo{"squelch", 500, 1500};
    m.partMs = 60'000;
    m.startedAtNs = 1'765'000'000'123'456'789; // above 2^53: a double would round it
    m.endedAtNs = 1'765'000'100'000'000'001;
    m.endedBy = "duration";
    m.createdBy = {"cli_1", "cli", "corv"};
    // One anchor carries its last, optional member and the other leaves it empty, so a round trip
    // covers both forms.
    m.anchors = {{1'765'000'000'000'000'001, 2'400'000, 1.25, 0, "cap_a"},
                 {5, 2'048'000, 0, 9, std::nullopt}};
    RecordingPart part;
    part.part = 3;
    part.file = "2025-03-14_09-30-05_162.550MHz_NFM_003.wav";
    // The numbers agree with each other: 2,400,000 samples from start to end are one second at the
    // first anchor's rate, 48,000 written samples are one second at the manifest's sample rate,
    // and 48,000 two-byte samples plus a 44-byte WAV header give 96,044 bytes.
    part.startSample = 10;
    part.endSample = 2'400'010;
    part.samples = 48'000;
    part.bytes = 96'044;
    part.peakDbfs = -1.5;
    part.meanDbfs = -20.25;
    part.squelchOpens = 2;
    part.clippedMs = 1;
    part.squelchOpenMs = 700;
    part.writtenMs = 1000;
    part.gaps = std::vector<RecordingPartGap>{{100, 50}};
    m.parts = {part};
    m.coverageGaps = {{100, 150, "samples dropped"}};
    m.bytes = 96'044;
    m.keep = true;
    return m;
}

TEST(ManifestWriting, AJobIDOnlyManifestLacksOnlyTheOptionalKeys) {
    TempDir dir;
    writeManifest(RecordingManifest::decode("{\"job_id\": \"" + jobID + "\"}"), dir.path());
    const auto text = readTextFile(dir / "recording.json");
    ASSERT_TRUE(text);
    const auto json = nlohmann::json::parse(*text);
    // Device, gate, keep and squelch are what is missing: three unset optionals and a squelch
    // level that defaults to NaN. Empty strings, zeros and empty lists are still written.
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{
                                "anchors", "bandwidth_hz", "bytes", "coverage_gaps", "created_by",
                                "ended_at_ns", "ended_by", "format", "frequency_hz", "gains", "job_id",
                                "kind", "mode", "part_ms", "parts", "sample_rate", "started_at_ns", "uri"}));
    EXPECT_TRUE(json["parts"].is_array() && json["gains"].is_array());
}

TEST(ManifestWriting, KeepIsWrittenWhenSetEvenIfFalse) {
    TempDir dir;
    auto m = RecordingManifest::decode("{\"job_id\": \"" + jobID + "\"}");
    // The same manifest is reused, so the second pass also shows that clearing a stored false
    // removes the key again.
    for (const auto keep : {std::optional<bool>(false), std::optional<bool>()}) {
        m.keep = keep;
        const auto json = nlohmann::json::parse(encodeManifest(m));
        EXPECT_EQ(json.contains("keep"), keep.has_value());
        // Asks whether a value is present, not whether it is true, so the branch runs for the
        // stored false.
        if (keep)
            EXPECT_EQ(json["keep"], false);
    }
}

TEST(ManifestWriting, RoundTripsExactlyWithSortedKeysAndIntegers) {
    TempDir dir;
    const auto m = fullManifest();
    writeManifest(m, dir.path());
    const auto text = readTextFile(dir / "recording.json");
    ASSERT_TRUE(text);
    EXPECT_EQ(RecordingManifest::decode(*text), m);
    // Searches the raw text because it pins the exact digits, and the comma in the next check
    // rules out a form such as 48000.0.
    EXPECT_NE(text->find("\"started_at_ns\": 1765000000123456789"), std::string::npos);
    EXPECT_NE(text->find("\"sample_rate\": 48000,"), std::string::npos) << "integers stay integers";
    EXPECT_LT(text->find("\"anchors\""), text->find("\"bandwidth_hz\""));
    // No temporary is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ManifestWriting, ANonFiniteNumberIsAnEncodingErrorAndTheOldFileStays) {
    TempDir dir;
    const auto good = fullManifest();
    writeManifest(good, dir.path());
    // Kept as whole text, so a failed write that truncated or partly replaced the file would show
    // in the comparison below.
    const auto before = readTextFile(dir / "recording.json");

    auto nanPeak = good;
    nanPeak.parts[0].peakDbfs = std::numeric_limits<double>::quiet_NaN();
    auto infiniteGain = good;
    infiniteGain.gains[0].valueDb = std::numeric_limits<double>::infinity();
    for (const auto& bad : {nanPeak, infiniteGain}) {
        EXPECT_THROW(writeManifest(bad, dir.path()), RecordingEncodingError);
        EXPECT_EQ(readTextFile(dir / "recording.json"), before);
    }
    // A non-finite squelch only means "no squelch".
    auto noSquelch = good;
    // Unlike a peak or a gain, an infinite squelch does not throw; its key is left out.
    noSquelch.squelchDbfs = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(nlohmann::json::parse(encodeManifest(noSquelch)).contains("squelch_dbfs"));
}

TEST(ManifestWriting, AMissingDirectoryIsAFileError) {
    // The manifest itself can be encoded, as the round trip shows, so the error can come only from
    // the path.
    EXPECT_THROW(writeManifest(fullManifest(), "/tmp/corvane-no-such-dir/x"), std::system_error);
}

PartSidecar sidecarFixture() {
    PartSidecar s;
    s.format = "cf32";
    s.sampleRate = 2'400'000;
    s.centerHz = 162'000'000;
    s.samples = 1000;
    s.createdAtNs = 1'765'000'000'123'456'789;
    s.anchor = {"cap_a", 1'765'000'000'000'000'001, 2'400'000, -0.75};
    s.metadata = {{"frequency_hz", "162000000"}, {"kind", "iq"}, {"mode", ""}};
    // The values are positional, so reordering the struct's members would shift them. The range 5
    // to 1005 spans the 1000 samples stated above.
    s.recording = {jobID, 2, "iq", 5, 1005, 0, std::nullopt, -3.0, -9.5, {}, std::nullopt};
    return s;
}

TEST(SidecarWriting, IQWithoutSquelchRoundTrips) {
    TempDir dir;
    const auto s = sidecarFixture();
    writeSidecar(s, dir / "p.json");
    const auto text = readTextFile(dir / "p.json");
    ASSERT_TRUE(text);
    EXPECT_EQ(PartSidecar::decode(*text), s);
    const auto json = nlohmann::json::parse(*text);
    EXPECT_FALSE(json["recording"].contains("squelch_dbfs"));
    // An empty list of squelch openings is written as an empty array, while an absent level has no
    // key at all.
    EXPECT_TRUE(json["recording"]["squelch_opens"].is_array() && json["recording"]["squelch_opens"].empty());
    EXPECT_EQ(json["created_at_ns"].get<std::int64_t>(), 1'765'000'000'123'456'789);
}

TEST(SidecarWriting, LeavesOutWhatIsAbsentAndRefusesNonFiniteLevels) {
    auto s = sidecarFixture();
    s.recording.peakDbfs.reset();
    s.recording.meanDbfs.reset();
    s.recording.squelchDbfs = std::numeric_limits<double>::quiet_NaN();
    const auto json = nlohmann::json::parse(encodeSidecar(s));
    for (const char* key : {"peak_dbfs", "mean_dbfs", "squelch_dbfs", "clipped_ms"})
        EXPECT_FALSE(json["recording"].contains(key)) << key;
    // The unset peak and the NaN squelch were encoded without an error just above, so the infinite
    // mean alone causes this throw.
    s.recording.meanDbfs = -std::numeric_limits<double>::infinity();
    EXPECT_THROW(encodeSidecar(s), RecordingEncodingError);
}

} // namespace
} // namespace corvane::server
