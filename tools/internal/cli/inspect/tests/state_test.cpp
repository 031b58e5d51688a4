/*
 * Checks the views of a daemon's state: the tree, its header, the plain tables and the screen
 * shown when corv runs without a command. The small builders at the top assemble one snapshot,
 * example(), and most tests copy it, change a few fields and compare the rendered text exactly.
 * Time is passed in for the uptime and header checks, so their results do not depend on the real
 * clock. The last test runs whole command lines with no daemon to answer them.
 */
#include "TestApp.hpp"

#include "internal/cli/inspect/Orientation.hpp"
#include "internal/cli/inspect/StateCommand.hpp"
#include "internal/cli/inspect/StateTables.hpp"
#include "internal/cli/shell/StateTree.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace corvane::tools::cli {
namespace {

namespace v1 = corvane::v1;

// Colour is not turned on, so the expected strings are compared without styling. The width matters
// to tests that expect wrapping; 80 leaves the lines of the example whole.
ui::Style treeStyle(int width = 80) {
    ui::Style s;
    s.unicode = true;
    s.width = width;
    return s;
}

v1::ClientInfo corv() {
    v1::ClientInfo c;
    c.set_client_id("cli_1");
    c.set_kind("cli");
    c.set_label("corv");
    return c;
}

v1::Capture capture(const std::string& id, const std::string& device, uint64_t center) {
    v1::Capture c;
    c.set_capture_id(id);
    c.set_device_id(device);
    c.set_center_hz(center);
    // Shown rounded to two decimals, as "2.05 MSPS".
    c.set_sample_rate(2048000);
    c.set_state(v1::CAPTURE_ACTIVE);
    return c;
}

// The offset is signed and relative to the capture's centre. The tree prints the sum: 146,000,000
// + 520,000 gives "146.520 MHz", and an offset of -5000 gives "145.995 MHz".
v1::Channel channel(const std::string& id, const std::string& cap, int64_t offset) {
    v1::Channel ch;
    ch.set_channel_id(id);
    ch.set_capture_id(cap);
    ch.set_offset_hz(offset);
    ch.set_bandwidth_hz(12500);
    ch.set_mode(v1::NFM);
    // NaN is how a channel says that squelch is off; a number would be printed in dB. Zero would
    // not do, since it is a level like the others.
    ch.set_squelch_db(std::nan(""));
    ch.set_state(v1::CHANNEL_ACTIVE);
    return ch;
}

v1::Sink audioSink(const std::string& id, const std::string& ch) {
    v1::Sink s;
    s.set_sink_id(id);
    s.set_channel_id(ch);
    // Selects the kind of sink without setting a volume, which is then shown as "volume 1.00".
    s.mutable_system_audio();
    return s;
}

// The snapshot the tree's description draws: one dongle, a capture, a channel and a sink.
v1::GetStateResponse example() {
    v1::GetStateResponse st;
    auto* d = st.add_devices();
    d->set_device_id("dev_1");
    d->set_driver("rtlsdr");
    d->set_model("RTL2838UHIDIR");
    d->set_serial("00000001");
    d->set_state(v1::IN_USE);
    auto* r = d->add_tuning_ranges();
    r->set_min_hz(24000000);
    r->set_max_hz(1766000000);
    auto* g = d->add_gain_elements();
    g->set_name("TUNER");
    g->set_max_db(49.6);
    // The whole-message assignment below replaces the capture's contents, so the creator and gains
    // must be filled in after it or they would be lost. The pointer stays good because the object
    // is overwritten in place.
    auto* c = st.add_captures();
    *c = capture("cap_1", "dev_1", 146000000);
    *c->mutable_created_by() = corv();
    auto* gs = c->add_gains();
    gs->set_element("TUNER");
    gs->set_db(29.7);
    *st.add_channels() = channel("ch_1", "cap_1", 520000);
    *st.add_sinks() = audioSink("sink_1", "ch_1");
    return st;
}

TEST(StateTree, Example) {
    EXPECT_EQ(renderStateTree(treeStyle(), example()),
              "RTL2838UHIDIR  rtlsdr  in use\n"
              "  device dev_1  serial 00000001  tunes 24.000 MHz to 1.766 GHz\n"
              "  └─ 146.000 MHz  2.05 MSPS  active  gain 29.7 dB\n"
              "     capture cap_1  by cli:corv\n"
              "     └─ 146.520 MHz NFM  bw 12.5 kHz  squelch off  active\n"
              "        channel ch_1  offset +520.000 kHz\n"
              "        └─ system_audio  volume 1.00\n"
              "           sink sink_1\n");
    // Without Unicode the branch is drawn as "\-" instead of box characters; the indentation stays
    // the same.
    ui::Style ascii = treeStyle();
    ascii.unicode = false;
    const std::string text = renderStateTree(ascii, example());
    EXPECT_NE(text.find("\n  \\- 146.000 MHz"), std::string::npos) << text;
}

// Covers the branch marks for siblings and the items whose parent is not in the snapshot. A
// capture with an unknown device moves to a section of its own and takes its channels along, while
// channels and sinks without a known parent are listed beside it.
TEST(StateTree, SiblingsOrphansAndPlaybacks) {
    v1::GetStateResponse st = example();
    // With no model the device id becomes the heading, and with no range the tuning text is "-".
    st.mutable_devices(0)->clear_model();
    st.mutable_devices(0)->clear_tuning_ranges();
    (*st.mutable_devices(0)->mutable_features())["held_externally"].set_flag(true);
    *st.add_channels() = channel("ch_2", "cap_1", -5000);
    // Index 1 is ch_2, because example() already added one channel.
    st.mutable_channels(1)->set_persistent(true);
    *st.mutable_channels(1)->mutable_owner() = corv();
    *st.add_captures() = capture("cap_9", "dev_gone", 100000000);
    *st.add_channels() = channel("ch_9", "cap_9", 0);
    *st.add_channels() = channel("ch_x", "cap_gone", 0);
    *st.add_channels() = channel("ch_y", "cap_gone", 0);
    // No kind of sink is chosen here, so its line is just "?". A channel without a known capture
    // has no centre to add to, so its frequency shows as "-".
    v1::Sink stray;
    stray.set_sink_id("sink_x");
    stray.set_channel_id("ch_gone");
    *st.add_sinks() = stray;
    auto* p = st.add_playbacks();
    p->set_resource_uri("corv://recordings/job_1/0");
    // Samples are divided by the rate: 2,880,000 / 48,000 is 60 seconds and 14,400,000 / 48,000 is
    // 300, hence "1:00 / 5:00".
    p->set_sample_rate(48000);
    p->set_samples(14400000);
    p->set_position(2880000);
    p->set_paused(true);
    EXPECT_EQ(renderStateTree(treeStyle(), st),
              "dev_1  rtlsdr  in use (other program)\n"
              "  device dev_1  serial 00000001  tunes -\n"
              "  └─ 146.000 MHz  2.05 MSPS  active  gain 29.7 dB\n"
              "     capture cap_1  by cli:corv\n"
              "     ├─ 146.520 MHz NFM  bw 12.5 kHz  squelch off  active\n"
              "     │  channel ch_1  offset +520.000 kHz\n"
              "     │  └─ system_audio  volume 1.00\n"
              "     │     sink sink_1\n"
              "     └─ 145.995 MHz NFM  bw 12.5 kHz  squelch off  active\n"
              "        channel ch_2  offset -5.000 kHz  persistent  by cli:corv\n"
              "\n"
              "not attached to a listed device\n"
              "  ├─ 100.000 MHz  2.05 MSPS  active\n"
              "  │  capture cap_9\n"
              "  │  └─ 100.000 MHz NFM  bw 12.5 kHz  squelch off  active\n"
              "  │     channel ch_9  offset 0 Hz\n"
              "  ├─ - NFM  bw 12.5 kHz  squelch off  active\n"
              "  │  channel ch_x  offset 0 Hz\n"
              "  ├─ - NFM  bw 12.5 kHz  squelch off  active\n"
              "  │  channel ch_y  offset 0 Hz\n"
              "  └─ ?\n"
              "     sink sink_x\n"
              "\n"
              "playing through the daemon's audio\n"
              "  1:00 / 5:00, paused  corv://recordings/job_1/0  -\n");
}

// A playback alone does not count as something running: the tree is replaced by the message and a
// next step, and the playback is not drawn.
TEST(StateTree, EmptyDaemon) {
    v1::GetStateResponse st;
    st.add_playbacks()->set_resource_uri("corv://recordings/job_1/0");
    EXPECT_EQ(renderStateTree(treeStyle(), st),
              "nothing running (no devices, captures or channels)\n\n"
              "Next:\n"
              "  corv devices                 look for a radio the daemon can see\n");
}

TEST(StateTree, WrapsBetweenSegments) {
    std::string out;
    const std::vector<std::string> segs = {"aaaaaaaaaa", "", "bbbbbbbbbb", "cccccccccccccccccccccccccccccc",
                                           "dd"};
    // At width 26 the first two words take 2+10+2+10 = 24 columns, so the next one moves to a new
    // line under the second prefix. That word is too long even there but is left whole, and "dd"
    // then starts another line. The empty segment leaves no extra gap.
    writeSegments(out, "> ", "| ", segs, 26);
    EXPECT_EQ(out, "> aaaaaaaaaa  bbbbbbbbbb\n| cccccccccccccccccccccccccccccc\n| dd\n");
    out.clear();
    // A width of 0 turns wrapping off.
    writeSegments(out, "> ", "| ", segs, 0);
    EXPECT_EQ(out, "> aaaaaaaaaa  bbbbbbbbbb  cccccccccccccccccccccccccccccc  dd\n");
    out.clear();
    // When every segment is empty nothing is written, not even the prefix.
    writeSegments(out, "> ", "| ", {"", ""}, 10);
    EXPECT_EQ(out, "");
    // A head too long for the line wraps onto the node's continuation prefix.
    const std::string narrow = renderStateTree(treeStyle(40), example());
    // The head takes 35 columns up to "active", and the gain would bring it to 49, past the 40
    // allowed. The wrapped part lines up under the text, not under the branch mark.
    EXPECT_NE(narrow.find("  └─ 146.000 MHz  2.05 MSPS  active\n     gain 29.7 dB\n"), std::string::npos)
        << narrow;
    EXPECT_NE(narrow.find("  device dev_1  serial 00000001\n  tunes 24.000 MHz to 1.766 GHz\n"),
              std::string::npos)
        << narrow;
}

TEST(StateTree, SinkWordsAndPositions) {
    struct Case {
        v1::Sink sink;
        std::string kind, detail;
    };
    // Each case starts out empty, so a detail that is not set below is expected to be an empty
    // string, as in the last case, where no kind is chosen.
    std::vector<Case> cases(5);
    cases[0] = {audioSink("s", "c"), "system_audio", "volume 1.00"};
    // A volume that was set is shown as it is, unlike the unset one above, which reads 1.00.
    cases[1].sink.mutable_system_audio()->set_volume(0.5);
    cases[1].sink.mutable_system_audio()->set_audio_device_uid("USB Audio");
    cases[1].kind = "system_audio";
    cases[1].detail = "volume 0.50 USB Audio";
    // The surrounding blanks are trimmed from the detail.
    cases[2].sink.mutable_stream()->set_stream_id(" strm_1 ");
    cases[2].kind = "stream";
    cases[2].detail = "strm_1";
    cases[3].sink.mutable_file()->set_kind(v1::RECORD_AUDIO);
    cases[3].sink.mutable_file()->set_resource_uri("corv://recordings/job_2");
    cases[3].kind = "file";
    cases[3].detail = "RECORD_AUDIO corv://recordings/job_2";
    cases[4].kind = "?";
    for (const auto& c : cases) {
        EXPECT_EQ(sinkStrings(c.sink), std::make_pair(c.kind, c.detail));
    }
    // A null playback is accepted and reads as zero of zero.
    EXPECT_EQ(playbackPosition(nullptr), "0:00 / 0:00");
    v1::Playback p;
    p.set_samples(125);
    p.set_position(61);
    EXPECT_EQ(playbackPosition(&p), "1:01 / 2:05"); // no rate: samples read as seconds
}

TEST(StateHeader, DaemonStoreAndUptime) {
    struct Size {
        uint64_t bytes;
        std::string text;
    };
    // Units step by 1024. Below ten units one decimal is kept, from ten on none is: 1536 / 1024
    // gives "1.5 KB", but 10240 / 1024 gives "10 KB".
    for (const Size& s : std::vector<Size>{{0, "0 B"},
                                           {1023, "1023 B"},
                                           {1024, "1.0 KB"},
                                           {1536, "1.5 KB"},
                                           {10240, "10 KB"},
                                           {52428800, "50 MB"},
                                           {10737418240ull, "10 GB"}}) {
        EXPECT_EQ(storeSize(s.bytes), s.text);
    }
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1000000));
    const int64_t nowNs = 1000000LL * 1000000000LL;
    struct Up {
        int64_t ago;
        std::string text;
    };
    for (const Up& u :
         std::vector<Up>{{0, "0s"}, {45, "45s"}, {125, "2m5s"}, {10807, "3h0m7s"}, {-5, "0s"}}) {
        // Positive ages get an extra 0.4 s, since the comparison yields 1 or 0, and that fraction
        // must be dropped: 45.4 s is "45s". 10807 s is 3 hours and 7 seconds, and the zero minutes
        // are kept as "3h0m7s". A start in the future gives "0s".
        EXPECT_EQ(uptimeText(nowNs - u.ago * 1000000000LL - 400000000LL * (u.ago > 0), now), u.text);
    }

    // No daemon message is set yet, so the header falls back to "(no info)" but still reports the
    // event number.
    v1::GetStateResponse st;
    st.set_event_seq(42);
    EXPECT_EQ(stateHeader(treeStyle(), st, now, -1), "daemon (no info)\nevent seq 42\n\n");
    auto* d = st.mutable_daemon();
    d->set_version("0.1.0");
    d->set_pid(4321);
    d->set_started_at_ns(nowNs - 125000000000LL);
    d->set_socket_path("/run/c.sock");
    // A store size is given, but no cap is set yet, so the recordings clause is left out.
    EXPECT_EQ(stateHeader(treeStyle(), st, now, 5),
              "daemon 0.1.0  up 2m5s\npid 4321  socket /run/c.sock  event seq 42\n\n");
    // The cap is 2 x 2^30 bytes and the size passed below is 3 x 2^29, which gives "1.5 GB of 2.0
    // GB".
    d->set_recordings_cap_bytes(2ull << 30);
    EXPECT_EQ(
        stateHeader(treeStyle(), st, now, 3LL << 29),
        "daemon 0.1.0  up 2m5s  recordings 1.5 GB of 2.0 GB\npid 4321  socket /run/c.sock  event seq 42\n\n");
    // Even with a cap set, a negative size drops the clause, and so does a null daemon.
    EXPECT_EQ(storeClause(d, -1), "");
    EXPECT_EQ(storeClause(nullptr, 5), "");
    EXPECT_EQ(daemonLine(nullptr), "daemon: (no info)");
    // rfind with position 0 matches only at the start, so this is a prefix test. daemonLine is
    // given no time, so the uptime after "up " cannot be fixed here.
    EXPECT_EQ(daemonLine(d).rfind("daemon 0.1.0 pid 4321 up ", 0), 0u);
}

// Unlike the device list, these tables ignore the width: the device row takes 95 columns on a
// terminal of 80 and still shows every column, with no hint.
TEST(StateTables, EveryTable) {
    v1::GetStateResponse st = example();
    *st.add_channels() = channel("ch_x", "cap_gone", -5000);
    // Gives ch_x a real squelch level, so that "-40.0 dB" and the "off" of ch_1 appear in one
    // table. Its capture is not in the snapshot, so FREQ is "-", while the offset is printed as
    // stored.
    st.mutable_channels(1)->set_squelch_db(-40);
    st.mutable_captures(0)->mutable_activity()->set_live_audio_sinks(1);
    std::ostringstream out;
    App app;
    app.Stdout = &out;
    app.IsTTY = [] { return true; };
    app.Style = treeStyle();
    ASSERT_FALSE(printStateTables(app, st).has_value());
    EXPECT_EQ(
        out.str(),
        "Devices\n"
        "MODEL          STATE   RANGE                    RATES  GAIN             DRIVER  SERIAL    ID\n"
        "RTL2838UHIDIR  IN_USE  24.000 MHz to 1.766 GHz  -      TUNER 0–49.6 dB  rtlsdr  00000001  dev_1\n"
        "\n"
        "Captures\n"
        "ID     DEVICE  CENTER       RATE       STATE   GAINS         AUDIO SINKS  CREATED BY\n"
        "cap_1  dev_1   146.000 MHz  2.05 MSPS  ACTIVE  TUNER=29.7dB  1            cli:corv (cli_1)\n"
        "\n"
        "Channels\n"
        "ID    CAPTURE   FREQ         OFFSET   MODE  BW     SQUELCH   STATE   PERSISTENT  OWNER\n"
        "ch_1  cap_1     146.520 MHz  +520000  nfm   12500  off       ACTIVE  false       -\n"
        "ch_x  cap_gone  -            -5000    nfm   12500  -40.0 dB  ACTIVE  false       -\n"
        "\n"
        "Sinks\n"
        "ID      CHANNEL  KIND          DETAIL\n"
        "sink_1  ch_1     system_audio  volume 1.00\n");
}

TEST(Orientation, Screens) {
    const ui::Style s = treeStyle();
    // This error carries the not-running status, which selects the "not running" screen with the
    // message on its own line. An error without that status is shown inline after "error:".
    const Error down = Error::exit(
        kExitNotRunning, "the Corvane daemon is not running (socket /x). Start it with: corv daemon start");
    EXPECT_EQ(renderOrientation(s, nullptr, &down),
              "Daemon    not running\n"
              "  the Corvane daemon is not running (socket /x). Start it with: corv daemon start\n"
              "\n"
              "Next:\n"
              "  corv daemon start            start the daemon (it owns the radio)\n"
              "  corv daemon logs             read its log if starting fails\n"
              "  corv help                    list every command\n");
    const Error other = Error::text("deadline exceeded");
    // 42 bytes cover the error line (34), the two newlines and "Next:" with its newline, so the
    // comparison stops before the list of commands.
    EXPECT_EQ(renderOrientation(s, nullptr, &other).substr(0, 42),
              "Daemon    error: deadline exceeded\n\nNext:\n");

    // A state without devices means the daemon did answer, so the screen gives the checklist for
    // finding a radio and not the advice to start the daemon.
    v1::GetStateResponse empty;
    EXPECT_EQ(renderOrientation(s, &empty, nullptr),
              "Daemon    daemon: (no info)\n"
              "Devices   none found\n"
              "  no radio found. Check, in order:\n"
              "    1. the SDR is plugged in (try another USB port or cable)\n"
              "    2. rtl_test sees it (or the vendor's own test tool)\n"
              "    3. nothing else has it open (SDR apps, another daemon)\n"
              "    4. corv daemon logs, for driver errors\n"
              "\n"
              "Next:\n"
              "  corv devices                 look again after plugging in\n"
              "  corv daemon logs             see what the daemon saw\n");

    v1::GetStateResponse two = example();
    // The capture and the sink stay in the snapshot; with the channels gone, the screen still says
    // that nothing is playing.
    two.clear_channels();
    auto* file = two.add_devices();
    // With neither model nor serial, the line falls back to the id and the driver alone: "dev_2
    // (file)".
    file->set_device_id("dev_2");
    file->set_driver("file");
    file->set_state(v1::AVAILABLE);
    const std::string idle = renderOrientation(s, &two, nullptr);
    EXPECT_NE(
        idle.find(
            "\nDevices   RTL2838UHIDIR (rtlsdr, serial 00000001) in use, tunes 24.000 MHz to 1.766 GHz\n"
            "          dev_2 (file) available, tunes -\n"
            "Playing   nothing\n"),
        std::string::npos)
        << idle;

    v1::GetStateResponse playing = example();
    // Replaces the NaN from the builder, so the level is printed, and the source set next adds
    // "(auto)" after it.
    playing.mutable_channels(0)->set_squelch_db(-38.5);
    playing.mutable_channels(0)->set_squelch_source(v1::SQUELCH_AUTO);
    const std::string on = renderOrientation(s, &playing, nullptr);
    EXPECT_NE(on.find("\nPlaying   146.520 MHz NFM, squelch -38.5 dB (auto), active (ch_1)\n"),
              std::string::npos)
        << on;
    EXPECT_NE(on.find("  corv state                   everything the daemon knows\n"), std::string::npos)
        << on;
}

// Without a daemon, plain corv still succeeds and explains itself on standard output. With --json
// or the state command the same situation is a failure; the JSON run leaves standard output empty,
// so a script reads no half answer.
TEST(Orientation, NoDaemon) {
    const std::map<std::string, std::string> env = {{"NO_COLOR", "1"}};
    const std::string socket = "--socket=/nonexistent/corvane-test/c.sock";
    const auto bare = testing::runCorv({socket}, env);
    EXPECT_EQ(bare.status, kExitOK);
    // Only the start of the output is compared, again with rfind at position 0. NO_COLOR in the
    // environment keeps escape codes from breaking the match.
    EXPECT_EQ(bare.out.rfind("Daemon    not running\n  the Corvane daemon is not running (socket "
                             "/nonexistent/corvane-test/c.sock). Start it with: corv daemon start\n",
                             0),
              0u)
        << bare.out;
    EXPECT_EQ(bare.err, "");
    const auto json = testing::runCorv({"--json", socket}, env);
    EXPECT_EQ(json.status, kExitNotRunning);
    EXPECT_EQ(json.out, "");
    EXPECT_NE(json.err.find("the Corvane daemon is not running"), std::string::npos);
    EXPECT_EQ(testing::runCorv({"state", socket}, env).status, kExitNotRunning);
}

} // namespace
} // namespace corvane::tools::cli
