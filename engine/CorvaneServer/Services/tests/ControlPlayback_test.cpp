/*
 * Exercises startPlayback on recordings written to the fixture's temporary tree: which part a URI
 * picks, how a range in capture samples becomes a count of audio frames, what is refused, and how
 * the volume is limited. Each test builds its own ResourceFixture, calls f.control directly
 * without a socket, and then compares the reply with what the fixture saw played. The refusal
 * tests also check that a refused request leaves nothing behind.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "CorvaneServer/Services/tests/ResourceTestSupport.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server {
namespace {

using engine::EngineError;
using namespace testing;

// A zero start or end asks for the part's own edge. In a part that holds 1000..<241000, a start of
// 0 with an end of 121000 plays 1000..<121000.
corvane::v1::StartPlaybackRequest request(const std::string& uri, std::uint64_t start = 0,
                                          std::uint64_t end = 0) {
    corvane::v1::StartPlaybackRequest r;
    r.set_resource_uri(uri);
    r.set_start_sample(start);
    r.set_end_sample(end);
    return r;
}

TEST(ControlPlayback, PlaysTheFirstPartAndNamesIt) {
    ResourceFixture f;
    // The arguments are the audio frames in the part, then its first capture sample and the sample
    // after its last. The audio lies in part 2, so a URI without a part has to resolve to /2 here.
    const auto id = f.audioRecording(16000, 1000, 241000);
    const auto playback = f.control.startPlayback(request("corv://recordings/" + id), resourceClient);
    EXPECT_EQ(playback.resource_uri(), "corv://recordings/" + id + "/2");
    EXPECT_EQ(playback.path(), f.root + "/" + id + "/part-0002.wav");
    EXPECT_EQ(playback.samples(), 16000u);
    EXPECT_EQ(playback.created_by().client_id(), resourceClient.id);
    // The request sets no volume, and that plays at full volume.
    EXPECT_EQ(f.playedVolumes(), std::vector<double>{1.0});
}

TEST(ControlPlayback, PlacesRangesInThePart) {
    ResourceFixture f;
    const auto fallback = f.audioRecording(16000, 1000, 241000); // 240 kHz from the part's own numbers
    const auto sidecar = f.audioRecording(16000, 1000, 241000);
    // The sidecar's anchor gives a capture rate of 480000 and takes precedence over the rate
    // worked out from the part. At 16000 audio frames a second that makes 30 capture samples a
    // frame, where the fallback has 240000 / 16000 = 15.
    writeFile(
        f.root + "/" + sidecar + "/part-0002.json",
        R"({"format": "wav-s16", "sample_rate": 16000, "center_hz": 0, "samples": 16000, "created_at_ns": 0,
                  "anchor": {"capture_id": "cap_x", "host_time_ns": 0, "sample_rate": 480000, "drift_ppm": 0},
                  "metadata": {}, "recording": {"job_id": "x", "part": 2, "kind": "audio", "start_sample": 1000,
                  "end_sample": 241000, "bandwidth_hz": 0, "squelch_opens": []}})");
    struct Case {
        std::string id;
        std::uint64_t start, end;
        std::uint64_t samples;
    };
    // At 15 samples a frame, 61000..<121000 is 60000 / 15 = 4000 frames, a zero start gives 120000
    // / 15 = 8000, and a zero end gives 180000 / 15 = 12000. With the sidecar's 30, the same 60000
    // samples are 2000 frames.
    const std::vector<Case> cases = {
        {fallback, 61000, 121000, 4000}, {fallback, 0, 121000, 8000},
        {fallback, 61000, 0, 12000},     {fallback, 1000, 1008, 1}, // 0.53 frames rounds up to one
        {sidecar, 61000, 121000, 2000},
    };
    for (const auto& c : cases) {
        const auto playback = f.control.startPlayback(
            request("corv://recordings/" + c.id + "/2", c.start, c.end), resourceClient);
        EXPECT_EQ(playback.samples(), c.samples) << c.start << ".." << c.end;
        // The reply carries the resolved edges, not the zeros that were asked for.
        EXPECT_EQ(playback.start_sample(), c.start == 0 ? 1000 : c.start);
        EXPECT_EQ(playback.end_sample(), c.end == 0 ? 241000 : c.end);
    }
}

TEST(ControlPlayback, RefusesWhatItCannotPlay) {
    ResourceFixture f;
    const auto id = f.audioRecording(16000, 1000, 241000);
    // No frames over 100 capture samples: nothing to work a rate out from, so a range cannot be
    // placed.
    const auto silent = f.audioRecording(0, 0, 100);
    const auto iq = newJobID();
    writeRecording(f.root, iq, "\"kind\": \"iq\", \"parts\": [" + partJSON(1, "a.cf32", 0, 8, 8) + "]");
    const auto outside = newJobID();
    // The path climbs out of the recording's directory, and the expected answer is the one for a
    // part that does not exist.
    writeRecording(f.root, outside,
                   "\"sample_rate\": 16000, \"parts\": [" + partJSON(1, "../x.wav", 0, 8, 8) + "]");
    const auto missing = newJobID();
    const auto uri = "corv://recordings/" + id;
    auto invalid = [](const std::string& message, const std::string& target) {
        return EngineError("INVALID_ARGUMENT", message, target);
    };
    const std::string notRange = " are not a range inside part 2, which holds samples 1000..<241000";
    // Open edges are filled in before the range is checked, which is why a start of 0 with an end
    // of 300000 is reported as 1000..<300000. The range 1000..<1005 is 5 / 15 = 0.33 frames and
    // rounds to none, while the 8 samples of the test above still round up to one.
    const std::vector<std::pair<corvane::v1::StartPlaybackRequest, EngineError>> cases = {
        {request("corv://records/" + id),
         invalid("corv://records/" + id +
                     " is not a recording; playback takes corv://recordings/<id> or "
                     "corv://recordings/<id>/<part>",
                 "corv://records/" + id)},
        {request("x"), invalid("x is not a recording; playback takes corv://recordings/<id> or "
                               "corv://recordings/<id>/<part>",
                               "x")},
        {request("corv://recordings/" + missing), EngineError::jobNotFound(missing)},
        {request("corv://recordings/" + iq),
         invalid(iq +
                     " is an IQ recording: those are tuned rather than played. Attach it as a device instead",
                 "corv://recordings/" + iq)},
        {request(uri + "/5"), invalid(id + " has no part 5", uri + "/5")},
        {request("corv://recordings/" + outside),
         invalid(outside + " has no part 1", "corv://recordings/" + outside)},
        {request(uri, 5000, 5000), invalid("samples 5000..<5000" + notRange, uri)},
        {request(uri, 500, 0), invalid("samples 500..<241000" + notRange, uri)},
        {request(uri, 0, 300000), invalid("samples 1000..<300000" + notRange, uri)},
        {request(uri, 9000, 8000), invalid("samples 9000..<8000" + notRange, uri)},
        {request(uri, 1000, 1005),
         invalid("samples 1000..<1005 are shorter than one frame of part 2's audio", uri)},
        {request("corv://recordings/" + silent, 10, 20),
         invalid("part 2 gives no rate to place a range in", "corv://recordings/" + silent)},
    };
    for (const auto& [r, expected] : cases)
        EXPECT_EQ(errorOf([&] { f.control.startPlayback(r, resourceClient); }), expected) << expected;
    // Checked once after all cases: not one of the refusals registered a playback.
    EXPECT_TRUE(f.store->playbackProtos().empty());
}

TEST(ControlPlayback, LimitsTheVolumeAndRefusesNaN) {
    ResourceFixture f;
    const auto id = f.audioRecording(1600, 0, 1600);
    const double inf = std::numeric_limits<double>::infinity();
    // Each pair is the volume asked for and the one played. Values are limited to 0..1, and the
    // infinities go to the nearer end like any other number outside it.
    const std::vector<std::pair<double, double>> cases = {
        {1.5, 1.0}, {-0.2, 0.0}, {0.25, 0.25}, {inf, 1.0}, {-inf, 0.0}};
    std::vector<double> expected;
    for (const auto& [asked, played] : cases) {
        auto r = request("corv://recordings/" + id);
        r.set_volume(asked);
        EXPECT_EQ(f.control.startPlayback(r, resourceClient).volume(), played) << asked;
        expected.push_back(played);
    }
    // The reply alone could show a limited volume while the player got the raw one, so the played
    // volumes are compared too, in call order.
    EXPECT_EQ(f.playedVolumes(), expected);

    auto r = request("corv://recordings/" + id);
    // NaN has no nearer end to be limited to, so it is refused instead.
    r.set_volume(std::nan(""));
    const auto error = errorOf([&] { f.control.startPlayback(r, resourceClient); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), "INVALID_ARGUMENT");
    // The count is still that of the accepted calls: the refusal came before anything was played.
    EXPECT_EQ(f.playedVolumes().size(), cases.size());
}

} // namespace
} // namespace corvane::server
