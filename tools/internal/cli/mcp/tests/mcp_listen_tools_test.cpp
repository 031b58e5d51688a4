/*
 * Runs the listen_summary and snapshot tools through the MCP harness against a fake daemon, and
 * checks both the prose and the JSON they reply with. A ListenHarness plants one device, one
 * capture and one channel in the fake; a test then queues telemetry or FFT rows, makes its calls
 * and looks at the replies. The fake also counts the requests it receives, and those counts show
 * that a running channel or capture is left alone, and that bad arguments are turned down before
 * another GetState is sent.
 */
#include "McpHarness.hpp"
#include "internal/cli/mcp/McpServer.hpp"
#include "pkg/corvane/tests/support/TuneFakes.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace corvane::tools::cli {
namespace {

using mcp::Json;
using testing::lastText;
using Fake = ::corvane::tools::testing::TuneFake;

// A radio capturing around 146 MHz with one channel of this test's own on 146.52 MHz.
void listening(v1::GetStateResponse& s) {
    auto* d = s.add_devices();
    d->set_device_id("dev_1");
    d->set_driver("rtlsdr");
    d->set_model("Blog V4");
    d->set_state(v1::AVAILABLE);
    auto* r = d->add_tuning_ranges();
    r->set_min_hz(24'000'000);
    r->set_max_hz(1'766'000'000);
    auto* cap = s.add_captures();
    cap->set_capture_id("cap_A");
    cap->set_device_id("dev_1");
    cap->set_center_hz(146'000'000);
    // At 1,000 samples a second one sample lasts a millisecond, so the 500-sample transmission in
    // the listen_summary test has to read as 0.5 s.
    cap->set_sample_rate(1'000);
    cap->set_state(v1::CAPTURE_ACTIVE);
    auto* ch = s.add_channels();
    ch->set_channel_id("chan_01ABC");
    ch->set_capture_id("cap_A");
    // Added to the capture's centre: 146,000,000 + 520,000 = 146,520,000 Hz, the 146.520 MHz
    // expected in the summary.
    ch->set_offset_hz(520'000);
    ch->set_bandwidth_hz(12'500);
    ch->set_mode(v1::NFM);
    ch->set_squelch_db(-40);
    ch->set_state(v1::CHANNEL_ACTIVE);
}

struct ListenHarness {
    Fake fake;
    testing::McpHarness<Fake> mcp;
    // The comma expression edits the fake's state and then yields the fake, so the radio is in
    // place before mcp is built from it. This relies on fake being declared first, as members are
    // initialised in order of declaration.
    ListenHarness() : fake(), mcp((fake.edit(listening), fake)) {}
};

using testing::firstText;

TEST(ListenSummaryTool, ReadsARunningChannelAndLeavesItRunning) {
    ListenHarness h;
    std::vector<v1::TelemetryMsg> msgs(5);
    msgs[0].mutable_meter()->set_power_dbfs(-90);
    msgs[1].mutable_squelch()->set_open(true);
    msgs[2].mutable_meter()->set_power_dbfs(-30);
    msgs[2].mutable_meter()->set_squelch_open(true);
    // The squelch part of this message leaves open at its default of false, so it reports a close
    // at sample 4000 after 500 open samples. The segment's start has to be worked back from that:
    // 4000 - 500 = 3500.
    msgs[3].mutable_time()->set_capture_id("cap_A");
    msgs[3].mutable_time()->set_sample_index(4000);
    msgs[3].mutable_squelch()->set_duration_samples(500);
    msgs[3].mutable_squelch()->set_peak_audio_dbfs(-28);
    msgs[4].mutable_sub_audible()->set_kind(v1::SUB_AUDIBLE_CTCSS);
    msgs[4].mutable_sub_audible()->set_standard_tone_hz(100.0);
    for (const auto& m : msgs) {
        h.fake.telemetry(m);
    }
    const Json r = h.mcp.call("listen_summary", {{"target", "chan_01ABC"}, {"duration_s", 1.5}});
    ASSERT_FALSE(r.value("isError", false)) << r.dump();
    const std::string text = firstText(r);
    EXPECT_NE(text.find("146.520 MHz NFM for 1.5 s: 1 transmission (longest 0.5 s, loudest peak -28 dBFS)."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("PL  100.0 Hz"), std::string::npos) << text;
    // With exceptions turned off, bad JSON gives a discarded value, so the next assertion can
    // print the text instead of the parse throwing.
    const Json j = Json::parse(lastText(r), nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << lastText(r);
    EXPECT_EQ(j["channel"]["channelId"], "chan_01ABC");
    ASSERT_EQ(j["transcript"]["segments"].size(), 1u);
    // Compared as a string because protobuf's JSON mapping writes 64-bit integers in quotes.
    EXPECT_EQ(j["transcript"]["segments"][0]["start"]["sampleIndex"], "3500");
    // Of the five messages only msgs[0] and msgs[2] carry a meter reading. The squelch level
    // checked next is the one listening() gave the channel.
    EXPECT_EQ(j["meter"]["samples"], 2);
    EXPECT_EQ(j["meter"]["squelch_db"], -40.0);
    EXPECT_EQ(j["tone"]["kind"], "SUB_AUDIBLE_CTCSS");
    EXPECT_EQ(h.fake.count("DestroyChannel"), 0u);
    EXPECT_EQ(h.fake.count("Telemetry.Subscribe"), 1u);
}

// One case mixes a channel id with a setting, the other asks for 300.5 s, just over the limit.
// Both must come back as tool errors with exactly this wording.
TEST(ListenSummaryTool, ArgumentsRefusedBeforeTheDaemon) {
    ListenHarness h;
    struct Case {
        Json args;
        const char* text;
    } cases[] = {
        {{{"target", "chan_01ABC"}, {"mode", "am"}},
         "mode, bandwidth, squelch, gain and device cannot be given with a channel id: chan_01ABC already "
         "has its "
         "settings"},
        {{{"target", "146.52"}, {"duration_s", 300.5}},
         "duration_s is at most 300: a longer watch is a job, not a tool call"},
    };
    // Taken after the harness is built, so a GetState sent during start-up is not held against the
    // refused calls.
    const size_t before = h.fake.count("GetState");
    for (const Case& c : cases) {
        const Json r = h.mcp.call("listen_summary", c.args);
        EXPECT_TRUE(r.value("isError", false));
        EXPECT_EQ(lastText(r), c.text);
    }
    EXPECT_EQ(h.fake.count("GetState"), before);
}

// Lays the floats end to end as raw bytes in the host's own order, four to a value, so 64 bins
// become a 256-byte row.
std::string floats(const std::vector<float>& v) {
    std::string out(v.size() * 4, '\0');
    std::memcpy(out.data(), v.data(), out.size());
    return out;
}

TEST(SnapshotTool, OneRowAsNumbersAndAChart) {
    ListenHarness h;
    // A flat row with one spike: the floor must come out as exactly -100 and the peak list must
    // hold a single entry.
    std::vector<float> bins(64, -100.0f);
    bins[40] = -40.0f;
    h.fake.fftRows({"", floats(bins)}, v1::DB_F32);
    struct Case {
        Json args;
        // The number of content entries in the reply: the text, the JSON row and the chart make 3,
        // and no_image drops the chart to leave 2.
        size_t blocks;
        bool withBins;
    } cases[] = {
        {Json::object(), 3, false},
        {{{"include_bins", true}, {"no_image", true}, {"bins", 64}}, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        const Json r = h.mcp.call("snapshot", c.args);
        ASSERT_FALSE(r.value("isError", false)) << r.dump();
        ASSERT_EQ(r["content"].size(), c.blocks);
        const std::string text = firstText(r);
        EXPECT_NE(text.find("64 bins, noise floor -100 dBFS"), std::string::npos) << text;
        // One equality covers both cases: the note about left-out bins must appear when they are
        // missing and must not appear when they are given.
        EXPECT_EQ(text.find("bins are left out") != std::string::npos, !c.withBins) << text;
        const Json row = Json::parse(r["content"][1]["text"].get<std::string>(), nullptr, false);
        ASSERT_FALSE(row.is_discarded());
        EXPECT_EQ(row["bins"].is_null(), !c.withBins);
        EXPECT_EQ(row["floor_db"], -100.0);
        ASSERT_EQ(row["peaks"].size(), 1u);
        if (c.blocks == 3) {
            EXPECT_EQ(r["content"][2]["type"], "image");
            EXPECT_EQ(r["content"][2]["mimeType"], "image/png");
            // The PNG signature, base64.
            EXPECT_EQ(r["content"][2]["data"].get<std::string>().rfind("iVBORw0KGgo", 0), 0u);
        }
    }
    // The running capture was only read.
    EXPECT_EQ(h.fake.count("DestroyCapture"), 0u);
    // One for each of the two calls, so a snapshot that kept its bulk subscription open would show
    // up here.
    EXPECT_EQ(h.fake.count("Bulk.Unsubscribe"), 2u);
}

// Both refusals can be decided from the arguments alone, so the GetState count must not move
// across the two calls.
TEST(SnapshotTool, FrequencyAndBandTogetherAreRefusedBeforeTheDaemon) {
    ListenHarness h;
    const size_t before = h.fake.count("GetState");
    const Json r = h.mcp.call("snapshot", {{"frequency", "146.52"}, {"band", "2m"}});
    EXPECT_TRUE(r.value("isError", false));
    EXPECT_EQ(lastText(r), "give frequency or band, not both: a band is a range and a frequency is a point");
    const Json span = h.mcp.call("snapshot", {{"span", "wide"}});
    EXPECT_TRUE(span.value("isError", false));
    // rfind with position 0 can match only at the very start, so this asks that the message begin
    // with "span ".
    EXPECT_NE(lastText(span).rfind("span ", 0), std::string::npos);
    EXPECT_NE(lastText(span).find("; for example 2.4M or 200k"), std::string::npos) << lastText(span);
    EXPECT_EQ(h.fake.count("GetState"), before);
}

} // namespace
} // namespace corvane::tools::cli
