/*
 * Decodes small JSON texts held in memory and checks what the manifest makes of them: defaults for
 * absent members, refusal of wrong types and incomplete records, and the values computed from
 * parts, gaps and anchors. Two helpers build the texts, so a case spells out little beyond the
 * members it is about. The computed values are checked both through their own methods and as
 * strings in the resource metadata.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "CorvaneServer/Recording/RecordingManifest.hpp"
#include "EngineCore/ULID.hpp"

namespace corvane::server {
namespace {

const std::string manifestJobID = "job_01JBZ2Q7R8S9T0V1W2X3Y4Z5A6";

// Adds the separating comma only when there are members, so an empty argument still gives valid
// JSON. The job ID is always valid here, which leaves the given members as the only reason for a
// refusal.
std::string withJob(const std::string& members) {
    return "{\"job_id\": \"" + manifestJobID + "\"" + (members.empty() ? "" : ", " + members) + "}";
}

// Builds a part with its required members; part(1, 10) names the file p1.wav and claims 10
// samples. Text passed as extra is placed before the closing brace and must bring its own leading
// comma.
std::string part(int number, std::uint64_t samples, const std::string& extra = "") {
    return "{\"part\": " + std::to_string(number) + ", \"file\": \"p" + std::to_string(number) +
           ".wav\", \"start_sample\": 0, \"end_sample\": 0, \"samples\": " + std::to_string(samples) +
           ", \"bytes\": 44, \"squelch_opens\": 0" + extra + "}";
}

TEST(RecordingManifest, OnlyJobIDDecodesToTheDefaults) {
    const auto m = RecordingManifest::decode(withJob(""));
    EXPECT_EQ(m.jobID, manifestJobID);
    EXPECT_EQ(m.uri, "corv://recordings/" + manifestJobID);
    EXPECT_EQ(m.kind, "audio");
    EXPECT_EQ(m.frequencyHz, 0u);
    EXPECT_EQ(m.sampleRate, 0u);
    EXPECT_TRUE(m.mode.empty() && m.format.empty() && m.endedBy.empty());
    EXPECT_EQ(m.createdBy, RecordingClient{});
    EXPECT_TRUE(m.gains.empty() && m.anchors.empty() && m.parts.empty() && m.coverageGaps.empty());
    EXPECT_FALSE(m.device || m.gate || m.keep);
    // NaN compares unequal even to itself, so this default cannot be checked with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(m.squelchDbfs));
}

TEST(RecordingManifest, RefusesWrongTypesAndIncompleteRecords) {
    // Broken JSON, wrong types and missing members must all surface as the same exception type.
    // The bandwidth 4294967296 is 2^32, one more than an unsigned 32-bit integer holds. The device
    // case fails for its missing serial, not for its empty model, which is accepted in the
    // metadata test below.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no job_id", "{\"kind\": \"audio\"}"},
        {"not JSON", "{\"job_id\": "},
        {"not an object", "[]"},
        {"string as integer", withJob("\"sample_rate\": \"16000\"")},
        {"fraction as integer", withJob("\"sample_rate\": 16000.5")},
        {"negative unsigned", withJob("\"frequency_hz\": -1")},
        {"bandwidth above 32 bits", withJob("\"bandwidth_hz\": 4294967296")},
        {"number as string", withJob("\"kind\": 3")},
        {"keep not boolean", withJob("\"keep\": 0")},
        {"parts not array", withJob("\"parts\": {}")},
        {"device lacks serial", withJob("\"device\": {\"driver\": \"rtlsdr\", \"model\": \"\"}")},
        {"part without squelch_opens",
         withJob("\"parts\": [{\"part\": 1, \"file\": \"a.wav\", \"start_sample\": 0, \"end_sample\": 0, "
                 "\"samples\": 0, \"bytes\": 44}]")},
        {"anchor without drift",
         withJob("\"anchors\": [{\"host_time_ns\": 1, \"sample_rate\": 2, \"from_sample\": 0}]")},
    };
    for (const auto& [name, text] : cases)
        EXPECT_THROW(RecordingManifest::decode(text), engine::DecodingError) << name;
}

TEST(RecordingManifest, OptionalPartMembersMayBeAbsentAndUnknownKeysAreIgnored) {
    const auto m = RecordingManifest::decode(withJob("\"future\": [1], \"parts\": [" + part(1, 10) + "]"));
    ASSERT_EQ(m.parts.size(), 1u);
    EXPECT_FALSE(m.parts[0].peakDbfs || m.parts[0].gaps || m.parts[0].writtenMs);
}

// Duration comes from the parts' sample counts and the manifest's sample rate, whereas dropped
// time uses an anchor's rate. Without a usable rate the time is 0, yet the gaps are still counted.
TEST(RecordingManifest, DerivedValues) {
    struct Case {
        const char* name;
        std::string members;
        std::int64_t durationMs;
        DroppedGaps dropped;
        std::int64_t droppedMs;
    };
    const std::string gaps = ", \"gaps\": [{\"sample\": 10, \"samples\": 1200}]";
    // In the first case 24,000 + 36,000 samples at 48,000 per second make 1250 ms. In the anchor
    // case two gaps of 1200 make 2400 samples; the final anchor has rate 0 and is passed over, so
    // 2,400,000 applies and the result is 1 ms. The first anchor's rate of 1000 would have given
    // 2400 ms.
    const std::vector<Case> cases = {
        {"two parts at 48 kHz",
         "\"sample_rate\": 48000, \"parts\": [" + part(1, 24000) + "," + part(2, 36000) + "]",
         1250,
         {},
         0},
        {"no sample rate", "\"parts\": [" + part(1, 24000) + "]", 0, {}, 0},
        {"two part gaps at the last anchor's rate",
         "\"sample_rate\": 48000, \"parts\": [" + part(1, 0, gaps) + "," + part(2, 0, gaps) +
             "], \"anchors\": [{\"host_time_ns\": 0, \"sample_rate\": 1000, \"drift_ppm\": 0, "
             "\"from_sample\": 0},"
             "{\"host_time_ns\": 0, \"sample_rate\": 2400000, \"drift_ppm\": 0, \"from_sample\": 5},"
             "{\"host_time_ns\": 0, \"sample_rate\": 0, \"drift_ppm\": 0, \"from_sample\": 9}]",
         0,
         {2, 2400},
         1},
        {"gaps without an anchor rate", "\"parts\": [" + part(1, 0, gaps) + "]", 0, {1, 1200}, 0},
        // A damaged file may claim more samples than any recording holds: the duration stops at the
        // largest count instead of overflowing.
        {"sample counts past the int64 range of milliseconds",
         "\"sample_rate\": 1, \"parts\": [" + part(1, 18446744073709551615u) + "," +
             part(2, 18446744073709551615u) + "]",
         std::numeric_limits<std::int64_t>::max(),
         {},
         0},
        {"a squelch-closed coverage gap is not counted",
         "\"coverage_gaps\": [{\"from_sample\": 1, \"to_sample\": 9, \"reason\": \"squelch closed\"}]",
         0,
         {},
         0},
    };
    for (const auto& c : cases) {
        const auto m = RecordingManifest::decode(withJob(c.members));
        EXPECT_EQ(m.durationMs(), c.durationMs) << c.name;
        EXPECT_EQ(m.droppedGaps(), c.dropped) << c.name;
        EXPECT_EQ(m.droppedMs(), c.droppedMs) << c.name;
        // The metadata holds decimal strings, and these checks keep them in step with the methods
        // above for every case, including the largest duration.
        EXPECT_EQ(m.resourceMetadata().at("duration_ms"), std::to_string(c.durationMs)) << c.name;
        EXPECT_EQ(m.resourceMetadata().at("gaps"), std::to_string(c.dropped.count)) << c.name;
        EXPECT_EQ(m.resourceMetadata().at("dropped_ms"), std::to_string(c.droppedMs)) << c.name;
    }
}

TEST(RecordingManifest, ResourceMetadataNamesTheDevice) {
    // The model is preferred, an empty model falls back to the driver, and no device gives an
    // empty string. The key has to exist even then, because at() throws for a missing one.
    const std::vector<std::tuple<std::string, std::string>> cases = {
        {"", ""},
        {"\"device\": {\"driver\": \"rtlsdr\", \"model\": \"\", \"serial\": \"1\"}", "rtlsdr"},
        {"\"device\": {\"driver\": \"rtlsdr\", \"model\": \"R820T\", \"serial\": \"1\"}", "R820T"},
    };
    for (const auto& [members, expected] : cases)
        EXPECT_EQ(RecordingManifest::decode(withJob(members)).resourceMetadata().at("device"), expected)
            << members;

    const auto metadata =
        RecordingManifest::decode(
            withJob("\"kind\": \"iq\", \"frequency_hz\": 145500000, \"sample_rate\": 2400000, "
                    "\"format\": \"cf32\", \"started_at_ns\": 7, \"ended_by\": \"cancelled\""))
            .resourceMetadata();
    // Pins the size of the whole map, so adding or removing a metadata entry means changing this
    // number.
    EXPECT_EQ(metadata.size(), 14u);
    EXPECT_EQ(metadata.at("kind"), "iq");
    EXPECT_EQ(metadata.at("frequency_hz"), "145500000");
    EXPECT_EQ(metadata.at("started_at_ns"), "7");
    // A recording without parts reports "0"; the entry is not left out.
    EXPECT_EQ(metadata.at("parts"), "0");
    EXPECT_EQ(metadata.at("ended_by"), "cancelled");
}

} // namespace
} // namespace corvane::server
