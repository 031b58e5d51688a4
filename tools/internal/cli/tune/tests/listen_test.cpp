/*
 * Checks how listen picks its target, what it writes for the frames it receives and how its output
 * behaves at the edges. The command tests run corv in process against a scripted daemon, or
 * against an address where none answers, and compare exit status and text. The output tests drive
 * ListenOutput directly with a pipe or a string stream.
 */
#include "internal/cli/tune/ListenCommand.hpp"

#include "SetFakes.hpp"
#include "TestApp.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>

namespace corvane::tools::cli {
namespace {

using corvane::tools::testing::at;
using corvane::tools::testing::kNowhere;
using corvane::tools::testing::SetFakeDaemon;
using ::testing::HasSubstr;
using testing::runCorv;

// The ids tie the three together: chan_1 sits on cap_1, which sits on dev_A. The channel sets no
// offset, so it lies at the capture's centre and is announced as 146.520 MHz NFM.
v1::GetStateResponse oneChannel() {
    v1::GetStateResponse s;
    auto* dev = s.add_devices();
    dev->set_device_id("dev_A");
    dev->set_model("IQ file");
    auto* cap = s.add_captures();
    cap->set_capture_id("cap_1");
    cap->set_device_id("dev_A");
    cap->set_center_hz(146'520'000);
    cap->set_sample_rate(2'400'000);
    cap->set_state(v1::CAPTURE_ACTIVE);
    auto* ch = s.add_channels();
    ch->set_channel_id("chan_1");
    ch->set_capture_id("cap_1");
    ch->set_bandwidth_hz(12'500);
    ch->set_mode(v1::NFM);
    ch->set_state(v1::CHANNEL_ACTIVE);
    return s;
}

v1::Frame frame(uint64_t seq, std::string payload, uint64_t sampleIndex) {
    v1::Frame f;
    f.set_seq(seq);
    f.set_payload(std::move(payload));
    f.mutable_time()->set_sample_index(sampleIndex);
    return f;
}

v1::StreamDescriptor audioDescriptor() {
    v1::StreamDescriptor d;
    d.set_stream_id("strm_1");
    d.mutable_audio()->set_sample_rate(48000);
    d.mutable_audio()->set_format(v1::S16);
    return d;
}

// The output starts as "x" to prove that appendBase64 adds to the string and does not replace it.
// The last input is built with its length, 3, because its final byte is zero and would otherwise
// be lost.
TEST(Base64Test, StandardWithPadding) {
    struct Case {
        std::string in, want;
    } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                 {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const Case& c : cases) {
        std::string out = "x";
        appendBase64(out, c.in);
        EXPECT_EQ(out, "x" + c.want);
    }
}

// With no daemon to reach, status 2 shows that the arguments were refused first; a run that gets
// past the checks fails to connect and ends with 3.
TEST(TapTargetTest, UsageRefusalsBeforeTheDaemon) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"listen"},
         "listen needs a frequency, preset or channel id: corv listen 146.52, corv listen noaa, corv "
         "listen chan_01J...; check with: corv help presets"},
        {{"listen", "chan_1", "--mode", "am"},
         "--mode cannot be used with a channel id: chan_1 already has its "
         "settings; change them with: corv set --channel chan_1"},
        {{"listen", "chan_1", "--retune", "--bw", "12"}, "--bw cannot be used with a channel id"},
        {{"listen", "146.52", "--format", "wav"}, "--format must be json or bin"},
        {{"listen", "146.52", "--format", "bin", "--json"}, "--format bin contradicts --json"},
    };
    for (const Case& c : cases) {
        const auto r = runCorv(at(kNowhere, c.args));
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.err));
    }
    // --format and --count are no tuning flags: a channel id with them reaches the daemon.
    EXPECT_EQ(runCorv(at(kNowhere, {"listen", "chan_1", "--format", "bin", "--count", "1"})).status, 3);
}

TEST(ListenCommandTest, RowsAndRawFramesFromARunningChannel) {
    SetFakeDaemon d(oneChannel());
    // Frame 2 has an empty payload on purpose, to show what the command does with a frame that
    // carries no audio.
    d.audio(audioDescriptor(),
            {frame(1, "ab", 100), frame(2, "", 200), frame(3, "cde", 300), frame(4, "fg", 400)}, true);

    // Two rows come out for frames 1 and 3: the empty frame 2 is neither printed nor counted, and
    // frame 4 is past the count.
    auto r = runCorv(at(d, {"listen", "chan_1", "--count", "2"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"seq\":1,\"sample_index\":100,\"sample_rate\":48000,\"format\":\"S16\",\"pcm\":\"YWI=\"}\n"
              "{\"seq\":3,\"sample_index\":300,\"sample_rate\":48000,\"format\":\"S16\",\"pcm\":\"Y2Rl\"}\n");
    EXPECT_THAT(r.err, HasSubstr("streaming 146.520 MHz NFM: 48000 Hz S16 mono. Ctrl-C stops. from chan_1"));

    // Refused before it subscribes, which is why two subscriptions are expected below and not
    // three.
    r = runCorv(at(d, {"listen", "chan_1", "--format", "bin", "--count", "3", "--json"}));
    EXPECT_EQ(r.status, 2); // bin and --json disagree

    // Raw output is the payloads back to back: "ab", "cde" and "fg" are the three that count.
    r = runCorv(at(d, {"listen", "chan_1", "--format", "bin", "--count", "3"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "abcdefg");

    // An ASSERT, because the next line indexes the list.
    ASSERT_EQ(d.subscriptions().size(), 2u);
    const v1::SubscribeRequest req = d.subscriptions()[0];
    EXPECT_EQ(req.channel_id(), "chan_1");
    // The request names no rate or format of its own; the 48000 and S16 in the rows come from the
    // stream's descriptor.
    EXPECT_EQ(req.audio().sample_rate(), 0u);
    EXPECT_EQ(req.audio().format(), v1::AUDIO_SAMPLE_FORMAT_UNSPECIFIED);
    // A tapped channel is left exactly as it was.
    EXPECT_TRUE(d.destroyed().empty());
    EXPECT_TRUE(d.writes().empty());
}

TEST(ListenCommandTest, StreamEndAndUnknownChannel) {
    SetFakeDaemon d(oneChannel());
    // Here no --count ends the run: the stream itself finishes after its one frame, and that
    // counts as success.
    d.audio(audioDescriptor(), {frame(1, "ab", 0)}, false);
    auto r = runCorv(at(d, {"listen", "chan_1", "--format", "bin"}));
    EXPECT_EQ(r.status, 0) << r.err; // a clean end of the stream
    EXPECT_EQ(r.out, "ab");

    r = runCorv(at(d, {"listen", "chan_nosuch"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(". Run: corv state"));
}

TEST(ListenOutputTest, ClosedPipeEndsTheStream) {
    ::signal(SIGPIPE, SIG_IGN); // as corv itself does
    // With the reading end closed, a write to the other end fails with EPIPE. SIGPIPE has to be
    // ignored first, or the signal would kill the test program.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);
    ListenOutput out(fds[1], nullptr, true, 48000, "S16");
    ASSERT_TRUE(out.frame(frame(1, std::string(100, 'x'), 0))); // still in the buffer
    // The 100 bytes were only buffered, so the error appears at the flush and not at the frame
    // that caused it.
    Status st = out.flush();
    ASSERT_FALSE(st);
    EXPECT_THAT(st.error().message(), HasSubstr("Broken pipe"));
    ::close(fds[1]);
}

// A frame of 10000 bytes sits between two of one byte, so output that wrote the large one ahead of
// the buffered "a" would come out in the wrong order.
TEST(ListenOutputTest, LargeFramesPassWhole) {
    std::ostringstream sink;
    ListenOutput out(-1, &sink, true, 48000, "S16");
    const std::string big(10000, 'y');
    ASSERT_TRUE(out.frame(frame(1, "a", 0)));
    ASSERT_TRUE(out.frame(frame(2, big, 0)));
    ASSERT_TRUE(out.frame(frame(3, "b", 0)));
    ASSERT_TRUE(out.flush());
    EXPECT_EQ(sink.str(), "a" + big + "b");
}

} // namespace
} // namespace corvane::tools::cli
