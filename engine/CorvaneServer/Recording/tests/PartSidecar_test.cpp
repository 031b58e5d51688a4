/*
 * Checks how a part's sidecar JSON is decoded and how a part's capture rate is found from that
 * sidecar or, failing it, from the manifest's anchors. The sidecar texts come from one builder, so
 * a bad text differs from a good one in a single place. The rate test shares one recording
 * directory between its cases and swaps the sidecar file before each lookup.
 */
#include <gtest/gtest.h>

#include "CorvaneServer/Recording/JSONObjectReader.hpp"
#include "CorvaneServer/Recording/PartCaptureRate.hpp"
#include "CorvaneServer/Recording/PartSidecar.hpp"
#include "CorvaneServer/Recording/tests/RecordingTestSupport.hpp"
#include "EngineCore/ULID.hpp"

namespace corvane::server {
namespace {

using namespace testing;

// `recordingExtra` is spliced in after the last member of "recording", so it must be empty or
// start with a comma. The top-level rate stays 16000, which keeps it apart from the anchor's rate
// in the lookups.
std::string sidecar(std::uint64_t anchorRate, const std::string& recordingExtra = "") {
    return "{\"format\": \"wav-s16\", \"sample_rate\": 16000, \"center_hz\": 145500000, \"samples\": 48000,"
           " \"created_at_ns\": 5, \"anchor\": {\"capture_id\": \"cap_x\", \"host_time_ns\": 1, "
           "\"sample_rate\": " +
           std::to_string(anchorRate) +
           ", \"drift_ppm\": 0.5}, \"metadata\": {\"frequency_hz\": \"145500000\", \"kind\": \"audio\","
           " \"mode\": \"NFM\"}, \"recording\": {\"job_id\": \"job_x\", \"part\": 1, \"kind\": \"audio\","
           " \"start_sample\": 0, \"end_sample\": 7200000, \"bandwidth_hz\": 12500, \"squelch_opens\": "
           "[{\"open_sample\": 10, \"close_sample\": 20}]" +
           recordingExtra + "}}";
}

TEST(PartSidecar, Decodes) {
    const auto s = PartSidecar::decode(sidecar(2400000, ", \"peak_dbfs\": -3.5, \"clipped_ms\": 4"));
    EXPECT_EQ(s.format, "wav-s16");
    EXPECT_EQ(s.samples, 48000u);
    EXPECT_EQ(s.anchor, (PartSidecar::Anchor{"cap_x", 1, 2400000, 0.5}));
    EXPECT_EQ(s.metadata.at("mode"), "NFM");
    EXPECT_EQ(s.recording.squelchOpens, (std::vector<PartSidecar::SquelchOpen>{{10, 20}}));
    EXPECT_EQ(s.recording.peakDbfs, -3.5);
    EXPECT_FALSE(s.recording.meanDbfs || s.recording.squelchDbfs);
    EXPECT_EQ(s.recording.clippedMs, 4);
}

TEST(PartSidecar, RefusesMissingOrWrongMembers) {
    // With rate 1, the pattern `"sample_rate": 1,` can match only the anchor's member: the
    // top-level 16000 has no comma after its 1.
    const auto good = sidecar(1);
    // A pattern that is not in the text makes `find` return npos and `replace` throw, so an
    // outdated pattern fails the test instead of passing an unedited text.
    auto replaced = [&](const std::string& from, const std::string& to) {
        auto out = good;
        out.replace(out.find(from), from.size(), to);
        return out;
    };
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no squelch_opens",
         replaced(", \"squelch_opens\": [{\"open_sample\": 10, \"close_sample\": 20}]", "")},
        {"no format", replaced("\"format\": \"wav-s16\", ", "")},
        {"no anchor rate", replaced("\"sample_rate\": 1,", "")},
        {"metadata not strings", replaced("\"NFM\"", "7")},
        {"optional member of the wrong type", sidecar(1, ", \"peak_dbfs\": \"loud\"")},
    };
    for (const auto& [name, text] : cases)
        EXPECT_THROW(PartSidecar::decode(text), engine::DecodingError) << name;
    // The control: the unedited text decodes, so each refusal above comes from its edit.
    EXPECT_NO_THROW(PartSidecar::decode(good));
}

TEST(PartSidecar, FileNameReplacesTheExtension) {
    EXPECT_EQ(PartSidecar::fileName("part-0001.wav"), "part-0001.json");
    EXPECT_EQ(PartSidecar::fileName("a.b.cf32"), "a.b.json");
    EXPECT_EQ(PartSidecar::fileName("plain"), "plain.json");
}

TEST(PartCaptureRate, SidecarThenAnchorsThenZero) {
    TempDir root;
    // The last anchor is out of order and has rate 0. For a part at 499 it is the nearest earlier
    // one, yet it must be passed over for the 1000000 from sample 0.
    const auto anchors =
        "\"anchors\": [{\"host_time_ns\": 0, \"sample_rate\": 1000000, \"drift_ppm\": 0, "
        "\"from_sample\": 0}, {\"host_time_ns\": 0, \"sample_rate\": 2048000, \"drift_ppm\": 0, "
        "\"from_sample\": 500}, {\"host_time_ns\": 0, \"sample_rate\": 0, \"drift_ppm\": 0, "
        "\"from_sample\": 100}]";
    const auto directory = writeRecording(root.path(), newJobID(), anchors);
    auto manifest = RecordingManifest::decode(readTextFile(directory + "/recording.json").value());
    RecordingPart part;
    part.file = "p.wav";

    struct Case {
        const char* name;
        std::optional<std::string> sidecarText;
        std::uint64_t startSample;
        double expected;
    };
    const std::vector<Case> cases = {
        {"sidecar anchor rate", sidecar(2400000), 0, 2400000},
        {"sidecar rate 0 falls to the anchors", sidecar(0), 600, 2048000},
        {"undecodable sidecar", std::string("{"), 600, 2048000},
        {"no sidecar, anchor at or before the part", std::nullopt, 500, 2048000},
        {"no sidecar, earlier anchors only", std::nullopt, 499, 1000000},
    };
    for (const auto& c : cases) {
        // Clears what the previous case left; removing a file that is not there is no error.
        std::filesystem::remove(directory + "/p.json");
        if (c.sidecarText)
            writeFile(directory + "/p.json", *c.sidecarText);
        part.startSample = c.startSample;
        EXPECT_EQ(partCaptureRate(part, manifest, directory), c.expected) << c.name;
    }
    // The last case left no sidecar, so with the anchors gone too nothing gives a rate and the
    // answer is 0.
    manifest.anchors.clear();
    EXPECT_EQ(partCaptureRate(part, manifest, directory), 0.0);
}

} // namespace
} // namespace corvane::server
