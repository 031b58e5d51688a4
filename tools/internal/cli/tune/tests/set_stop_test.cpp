/*
 * Exercises the corv set and stop commands and the channel picking behind them against a fake
 * daemon. A hand-built state snapshot is loaded into the fake, a command line runs against its
 * socket, and the test checks exit status, both output streams and the writes or destroys the fake
 * recorded. For set, the fake's answers come from a callback that replays the writes on a copy of
 * the snapshot. The fake keeps its record from one command to the next, so the order of commands
 * within a test matters.
 */
#include "internal/cli/tune/ChannelTargets.hpp"
#include "internal/cli/tune/StopCommand.hpp"

#include "SetFakes.hpp"
#include "TestApp.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace corvane::tools::cli {
namespace {

using corvane::tools::testing::at;
using corvane::tools::testing::kNowhere;
using corvane::tools::testing::SetFakeDaemon;
using ::testing::HasSubstr;
using testing::runCorv;

// Two radios: a file radio without gain stages playing one channel, and a two-stage radio.
v1::GetStateResponse twoRadios() {
    v1::GetStateResponse s;
    auto* file = s.add_devices();
    file->set_device_id("dev_A");
    file->set_model("IQ file");
    auto* range = file->add_tuning_ranges();
    range->set_min_hz(24'000'000);
    range->set_max_hz(1'766'000'000);
    auto* hack = s.add_devices();
    hack->set_device_id("dev_B");
    hack->set_model("HackRF One");
    auto* lna = hack->add_gain_elements();
    lna->set_name("LNA");
    lna->set_max_db(40);
    lna->set_step_db(8);
    auto* vga = hack->add_gain_elements();
    vga->set_name("VGA");
    vga->set_max_db(62);
    vga->add_valid_db(29.7);
    vga->add_valid_db(32.8);

    // At 2.4 MHz wide, this capture covers 145.32 to 147.72 MHz. The frequency tests rely on that:
    // 146.55 fits inside it, 148.5 does not.
    auto* c1 = s.add_captures();
    c1->set_capture_id("cap_1");
    c1->set_device_id("dev_A");
    c1->set_center_hz(146'520'000);
    c1->set_sample_rate(2'400'000);
    c1->set_state(v1::CAPTURE_ACTIVE);
    auto* c2 = s.add_captures();
    c2->set_capture_id("cap_2");
    c2->set_device_id("dev_B");
    c2->set_center_hz(446'000'000);
    c2->set_sample_rate(2'400'000);
    c2->set_state(v1::CAPTURE_ACTIVE);
    for (const char* name : {"LNA", "VGA"}) {
        auto* g = c2->add_gains();
        g->set_element(name);
        g->set_db(16);
    }
    // No offset is set, so it reads as 0 and the channel plays at the capture's centre, 146.520
    // MHz. cap_2 gets no channel here; tests that need one there add it.
    auto* ch = s.add_channels();
    ch->set_channel_id("chan_1");
    ch->set_capture_id("cap_1");
    ch->set_bandwidth_hz(12'500);
    ch->set_mode(v1::NFM);
    ch->set_squelch_db(-40);
    ch->set_squelch_source(v1::SQUELCH_MANUAL);
    ch->set_state(v1::CHANNEL_ACTIVE);
    ch->mutable_owner()->set_kind("cli");
    ch->mutable_owner()->set_label("corv");
    return s;
}

// Adds a channel that differs from the first one just in id, capture, offset, state and owner. The
// state must already hold a channel to copy, so call this before clearing the list.
v1::Channel* addChannel(v1::GetStateResponse& s, const std::string& id, const std::string& capture,
                        int64_t offset, const std::string& ownerKind,
                        v1::ChannelState state = v1::CHANNEL_ACTIVE) {
    v1::Channel* ch = s.add_channels();
    *ch = s.channels(0);
    // The whole-message copy above also brought over chan_1's id and capture, so these setters
    // have to come after it.
    ch->set_channel_id(id);
    ch->set_capture_id(capture);
    ch->set_offset_hz(offset);
    ch->set_state(state);
    ch->mutable_owner()->set_kind(ownerKind);
    ch->mutable_owner()->set_label(ownerKind == "app" ? "Corvane" : "corv");
    return ch;
}

// Answers every write with the events the daemon would publish once it applied them.
SetFakeDaemon::WriteAnswer applyAll(const v1::GetStateResponse& state,
                                    const std::vector<v1::ParamWrite>& writes, uint64_t rejectTag = 0) {
    SetFakeDaemon::WriteAnswer a;
    a.summary.set_writes_received(writes.size());
    // Works on a copy, so a later write in the batch sees the earlier ones while the caller's
    // snapshot stays as it was. The next batch starts from that snapshot again.
    v1::GetStateResponse s = state;
    for (const v1::ParamWrite& w : writes) {
        // The command numbers its writes from 1, so the default rejectTag of 0 refuses nothing. A
        // refused write produces an event but is not counted as applied: two writes with rejectTag
        // 2 give received 2, applied 1.
        if (w.tag() == rejectTag) {
            a.events.push_back(
                SetFakeDaemon::rejected(w.tag(), "GAIN_OUT_OF_RANGE", "VGA cannot take 30 dB"));
            continue;
        }
        a.summary.set_writes_applied(a.summary.writes_applied() + 1);
        // A target id may name a channel or a capture, so both lists are searched. The has_ checks
        // test presence rather than value, which matters because 0 is a real offset and squelch
        // off arrives as NaN.
        for (v1::Channel& ch : *s.mutable_channels()) {
            if (ch.channel_id() != w.target_id()) {
                continue;
            }
            if (w.has_squelch_db()) {
                ch.set_squelch_db(w.squelch_db());
                ch.set_squelch_source(v1::SQUELCH_MANUAL);
            }
            if (w.has_bandwidth_hz()) {
                ch.set_bandwidth_hz(w.bandwidth_hz());
            }
            if (w.has_mode()) {
                ch.set_mode(w.mode());
            }
            if (w.has_offset_hz()) {
                ch.set_offset_hz(w.offset_hz());
            }
            // Sent after all fields are updated, so the event carries the channel's full new
            // state.
            a.events.push_back(SetFakeDaemon::channelEvent(ch));
        }
        for (v1::Capture& cap : *s.mutable_captures()) {
            if (cap.capture_id() != w.target_id()) {
                continue;
            }
            if (w.has_center_hz()) {
                cap.set_center_hz(w.center_hz());
            }
            if (w.has_gain()) {
                // One write carries one stage, so the other stage keeps its level. Setting LNA and
                // VGA together therefore takes two writes.
                for (v1::GainState& g : *cap.mutable_gains()) {
                    if (g.element() == w.gain().element()) {
                        g.set_db(w.gain().db());
                        g.set_auto_(w.gain().auto_());
                    }
                }
            }
            a.events.push_back(SetFakeDaemon::captureEvent(cap));
        }
    }
    return a;
}

// Checks the unit conversions as well as the wording: a bare filter value is in kHz, so 25 becomes
// 25000 Hz, and 146.55 MHz becomes an offset of 146.55 - 146.52 = 0.03 MHz, or 30000 Hz, because
// it fits in the capture.
TEST(SetCommandTest, WritesAndConfirmLines) {
    struct Case {
        std::vector<std::string> args;
        std::string write; // the one ParamWrite sent, as text
        std::string out;   // part of the confirm line
    } cases[] = {
        {{"set", "squelch", "-45"},
         "squelch_db: -45",
         "squelch -40 dBFS → -45 dBFS on 146.520 MHz NFM (channel 1)"},
        {{"set", "squelch", "off"}, "squelch_db: nan", "→ off (audio always on) on"},
        {{"set", "filter", "25"}, "bandwidth_hz: 25000", "bandwidth 12.500 kHz → 25.000 kHz on"},
        {{"set", "mode", "am"}, "mode: AM", "mode NFM → AM on 146.520 MHz (channel 1)"},
        {{"set", "frequency", "146.55"},
         "offset_hz: 30000",
         "frequency 146.520 MHz → 146.550 MHz on channel 1 (NFM)"},
        {{"set", "--channel", "chan_2", "gain", "31"}, "element: \"LNA\"", "gain"},
    };
    for (const Case& c : cases) {
        // A fresh state and fake for each case keep the old value in the confirm line at its
        // starting point, such as -40 dBFS.
        v1::GetStateResponse state = twoRadios();
        // Gives the gain case a channel on the radio that has stages. Its owner is app, so the
        // cases without --channel still resolve to chan_1, the one owned by cli.
        addChannel(state, "chan_2", "cap_2", 0, "app");
        SetFakeDaemon d(state);
        // The callback holds state by reference; state is declared before the fake and so outlives
        // it.
        d.onWrites([&state](const auto& writes) { return applyAll(state, writes); });
        const auto r = runCorv(at(d, c.args));
        EXPECT_EQ(r.status, 0) << c.args[1] << ": " << r.err;
        EXPECT_THAT(r.out, HasSubstr(c.out)) << c.args[1];
        // ASSERT rather than EXPECT, because the lines below index into the recorded batches.
        ASSERT_EQ(d.writes().size(), 1u) << c.args[1];
        ASSERT_EQ(d.writes()[0].size(), 1u) << c.args[1];
        EXPECT_EQ(d.writes()[0][0].tag(), 1u);
        EXPECT_THAT(d.writes()[0][0].ShortDebugString(), HasSubstr(c.write)) << c.args[1];
    }
}

// Three commands share one fake, so writes() grows by one batch per accepted command and the last,
// refused one must leave it at two.
TEST(SetCommandTest, GainStagesAndRetune) {
    v1::GetStateResponse state = twoRadios();
    SetFakeDaemon d(state);
    d.onWrites([&state](const auto& writes) { return applyAll(state, writes); });

    // 31 on a stage whose valid values are 29.7 and 32.8 writes the nearer one.
    auto r = runCorv(at(d, {"set", "--capture", "cap_2", "gain", "LNA=8,VGA=31"}));
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(d.writes().size(), 1u);
    ASSERT_EQ(d.writes()[0].size(), 2u);
    EXPECT_EQ(d.writes()[0][1].tag(), 2u);
    // 31 is 1.3 away from 29.7 and 1.8 away from 32.8.
    EXPECT_DOUBLE_EQ(d.writes()[0][1].gain().db(), 29.7);
    EXPECT_THAT(r.out, HasSubstr("on the radio (cap_2)"));

    // A frequency outside the span retunes the capture and centres the channel.
    r = runCorv(at(d, {"set", "freq", "148.5"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out + r.err, HasSubstr("retuning capture cap_1 to 148.500 MHz (channel offset 0)"));
    // 148.5 lies 1.98 MHz from the old centre, past the 1.2 MHz on either side of it. The batch
    // moves the capture first and then sets the channel offset to 0.
    ASSERT_EQ(d.writes().size(), 2u);
    ASSERT_EQ(d.writes()[1].size(), 2u);
    EXPECT_EQ(d.writes()[1][0].center_hz(), 148'500'000u);
    EXPECT_EQ(d.writes()[1][1].offset_hz(), 0);

    // Without a selector this resolves to chan_1 on the file radio, which has no gain elements, so
    // it fails before anything is sent.
    r = runCorv(at(d, {"set", "gain", "30"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("this radio reports no gain stages; gain cannot be set"));
    EXPECT_EQ(d.writes().size(), 2u);
}

// The LNA write, tag 1, is applied and the VGA write, tag 2, is refused. A partly applied command
// must still exit with 1.
TEST(SetCommandTest, SecondStageRefused) {
    v1::GetStateResponse state = twoRadios();
    SetFakeDaemon d(state);
    d.onWrites([&state](const auto& writes) { return applyAll(state, writes, 2); });

    auto r = runCorv(at(d, {"set", "--capture", "cap_2", "gain", "LNA=8,VGA=30"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("rejected: "));
    EXPECT_THAT(r.err, HasSubstr("[GAIN_OUT_OF_RANGE]"));
    // No capture event will ever confirm the VGA write, so the rejection itself has to end the
    // wait.
    EXPECT_THAT(r.err, ::testing::Not(HasSubstr("timed out")));

    r = runCorv(at(d, {"set", "--capture", "cap_2", "gain", "LNA=8,VGA=30", "--json"}));
    EXPECT_EQ(r.status, 1);
    // With --json the refusal goes to stdout as a single line and stderr stays empty, so a script
    // has one stream to parse.
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, HasSubstr("\"writeRejected\""));
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
}

TEST(SetCommandTest, NotAppliedWithoutRefusal) {
    v1::GetStateResponse state = twoRadios();
    SetFakeDaemon d(state);
    // Reports one write received, none applied and no events, which leaves the summary counts as
    // the sole sign of failure.
    d.onWrites([](const auto& writes) {
        SetFakeDaemon::WriteAnswer a;
        a.summary.set_writes_received(writes.size());
        return a;
    });
    const auto r = runCorv(at(d, {"set", "squelch", "-45"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("the radio rejected the change (0 of 1 writes applied) without saying why"));
}

// Status 2 marks a command line that is wrong in itself or whose selectors contradict each other;
// status 1 marks a well-formed request that the current state cannot satisfy, such as setting a
// mode on a capture without channels.
TEST(SetCommandTest, RefusalsOfWords) {
    v1::GetStateResponse state = twoRadios();
    SetFakeDaemon d(state);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"set", "nosuch", "1"}, 2, "\"nosuch\" is not a setting. Settings:\n  freq     move to a frequency"},
        {{"set", "squelch"}, 2, "set squelch needs a value (-40, -40dB, off, auto): corv set squelch -40"},
        {{"set", "gain"}, 2, "corv set gain 30"},
        {{"set", "a", "b", "c"}, 2, "set takes one parameter and one value, got 3 words"},
        {{"set", "squelch", "loud"}, 2, "; accepted: -40, -40dB, off, auto"},
        {{"set", "volume", "50%"},
         1,
         "no volume to set; corv tune without --no-audio plays audio [SINK_NOT_FOUND]"},
        {{"set", "--capture", "cap_2", "mode", "am"}, 1, "set mode needs a channel; pick one with --channel"},
        {{"set", "--capture", "cap_2"}, 1, "no channel to show; corv state lists captures and channels"},
        {{"set", "--channel", "chan_1", "--capture", "cap_2"},
         2,
         "channel chan_1 is on capture cap_1, not --capture cap_2; drop one selector"},
    };
    for (const Case& c : cases) {
        const auto r = runCorv(at(d, c.args));
        EXPECT_EQ(r.status, c.status) << c.args[1] << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.err)) << c.args[1];
    }
    // The fake is shared by all cases, so one check at the end shows that none of them sent a
    // write.
    EXPECT_TRUE(d.writes().empty());
}

// With no parameter, set prints the current settings. The file radio has no gain stages and the
// snapshot has no speaker sink, so those two rows show their fallback text.
TEST(SetCommandTest, SettingsBlock) {
    v1::GetStateResponse state = twoRadios();
    SetFakeDaemon d(state);
    const auto r = runCorv(at(d, {"set"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("channel chan_1 on IQ file\n"));
    EXPECT_THAT(r.out, HasSubstr("  frequency  146.520 MHz (2 m amateur)\n"));
    EXPECT_THAT(r.out, HasSubstr("  squelch    -40 dBFS\n"));
    EXPECT_THAT(r.out, HasSubstr("  gain       no gain control\n"));
    EXPECT_THAT(r.out, HasSubstr("  volume     no speaker sink\n"));
    EXPECT_THAT(r.out, HasSubstr("change one with: corv set squelch -50 · corv set gain 30"));
}

// resolveTarget reads only the snapshot, so each case opens a session on its own fake.
struct Picked {
    // An empty channel or capture means that side was not resolved. said joins what went to both
    // streams, and status stays 0 on success.
    std::string channel, capture, said, err;
    int status = 0;
};

// Calls resolveTarget directly, so a test sees the chosen ids and not just printed text. An empty
// kind behaves as the command line's own, for which channels owned by cli count as its own.
Picked pick(const v1::GetStateResponse& state, const std::string& channel, const std::string& capture,
            const std::string& kind = "") {
    SetFakeDaemon d(state);
    std::ostringstream out, err;
    App app;
    app.Stdout = &out;
    app.Stderr = &err;
    app.Socket = d.socketPath();
    app.clientKind = kind;
    // Hides the real environment, so variables on the test machine cannot change the result.
    app.LookupEnv = [](const std::string&) { return std::nullopt; };
    app.IsTTY = [] { return false; };
    app.IsErrTTY = [] { return false; };
    app.fillDefaults();
    auto vs = openSession(Context(), app);
    EXPECT_TRUE(vs) << vs.error().message();
    Picked p;
    auto t = resolveTarget(*vs, channel, capture, setTarget());
    if (t) {
        // A target can lack either side: a bare capture has no channel, and a channel may name a
        // capture that is gone. Ids are copied into strings, so Picked needs nothing from the
        // session once it closes.
        p.channel = t->channel ? t->channel->channel_id() : "";
        p.capture = t->capture ? t->capture->capture_id() : "";
    } else {
        p.err = t.error().message();
        // An error that carries no ExitError counts as status 1.
        const ExitError* x = t.error().find<ExitError>();
        p.status = x ? x->code : 1;
    }
    p.said = out.str() + err.str();
    vs->Session.Close();
    return p;
}

// Covers the order of choice: an explicit id wins, then a sole active channel, then the sole
// active one of the caller's own kind. Anything still ambiguous is an error that lists the
// candidates.
TEST(ChannelTargetsTest, Picks) {
    v1::GetStateResponse one = twoRadios();
    v1::GetStateResponse cliAndApp = twoRadios();
    addChannel(cliAndApp, "chan_2", "cap_2", 0, "app");
    v1::GetStateResponse twoCli = twoRadios();
    addChannel(twoCli, "chan_2", "cap_2", 0, "cli");
    v1::GetStateResponse outside = twoRadios();
    addChannel(outside, "chan_9", "cap_1", 5'000'000, "cli", v1::OUT_OF_CAPTURE);
    v1::GetStateResponse orphan = twoRadios();
    addChannel(orphan, "chan_7", "cap_gone", 0, "app");
    v1::GetStateResponse idle = twoRadios();
    idle.mutable_channels()->Clear();

    Picked p = pick(one, "", "");
    EXPECT_EQ(p.channel, "chan_1");
    EXPECT_EQ(p.capture, "cap_1");

    p = pick(cliAndApp, "", "");
    EXPECT_EQ(p.channel, "chan_1");
    EXPECT_THAT(p.said,
                HasSubstr("using channel 1, 146.520 MHz NFM, chan_1 (cli:corv) (the only active channel "
                          "corv made)"));

    p = pick(twoCli, "", "");
    EXPECT_EQ(p.err, "2 channels are playing; pick one with --channel N:\n"
                     "  1  146.520 MHz NFM, chan_1 (cli:corv)\n"
                     "  2  446.000 MHz NFM, chan_2 (cli:corv)\n"
                     "e.g. corv set squelch -40 --channel 2");

    // Seen from the MCP server neither channel is its own kind's.
    p = pick(cliAndApp, "", "", "mcp");
    EXPECT_THAT(p.err, HasSubstr("2 channels are playing"));

    // The 5 MHz offset puts chan_9 outside its capture. It is passed over when choosing by
    // default, so chan_1 is no longer ambiguous, but its id still reaches it.
    p = pick(outside, "", "");
    EXPECT_EQ(p.channel, "chan_1");
    EXPECT_EQ(pick(outside, "chan_9", "").channel, "chan_9");

    p = pick(idle, "", "cap_2");
    EXPECT_EQ(p.channel, "");
    EXPECT_EQ(p.capture, "cap_2");
    EXPECT_EQ(pick(idle, "", "").err,
              "nothing is playing; start with: corv tune 146.52 (or pick a channel with --channel N)");

    p = pick(orphan, "chan_7", "");
    EXPECT_EQ(p.channel, "chan_7");
    EXPECT_EQ(p.capture, "");

    p = pick(one, "chan_1", "cap_2");
    EXPECT_EQ(p.status, 2);
}

// No daemon is listening here, so status 2 and these messages must come from the arguments alone.
TEST(StopCommandTest, RefusedBeforeTheDaemon) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"stop", "--device", "2"}, "--device only goes with --all (or 'stop all')"},
        {{"stop", "146.52", "--all"}, "stop --all takes no channel; drop \"146.52\" or the flag"},
    };
    for (const Case& c : cases) {
        const auto r = runCorv(at(kNowhere, c.args));
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.err));
    }
}

TEST(StopCommandTest, OneChannel) {
    v1::GetStateResponse state = twoRadios();
    SetFakeDaemon d(state);
    auto r = runCorv(at(d, {"stop"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "stopped 146.520 MHz NFM (channel 1, chan_1)\n"
                     "the radio stays tuned, free it with: corv stop --all\n");
    // The capture is not destroyed along with its last channel, which is why the output adds the
    // hint about freeing the radio.
    EXPECT_EQ(d.destroyed(), std::vector<std::string>{"chan_1"});

    // One of two channels on a capture: no hint.
    v1::GetStateResponse shared = twoRadios();
    addChannel(shared, "chan_2", "cap_1", 25'000, "app");
    SetFakeDaemon d2(shared);
    r = runCorv(at(d2, {"stop", "chan_2"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // 146.520 MHz plus the 25 kHz offset gives 146.545. chan_1 still uses the capture, and the
    // exact match proves the hint is absent.
    EXPECT_EQ(r.out, "stopped 146.545 MHz NFM (channel 2, chan_2)\n");
}

// The steps depend on each other: the ambiguous call must free nothing, the second frees dev_B,
// the third can then omit --device as one radio is left, and the rest run with nothing in use.
TEST(StopCommandTest, AllWithTwoRadios) {
    v1::GetStateResponse state = twoRadios();
    addChannel(state, "chan_2", "cap_2", 0, "app");
    addChannel(state, "chan_3", "cap_2", 50'000, "app");
    SetFakeDaemon d(state);
    d.failDestroy("chan_3", "CHANNEL_NOT_FOUND"); // went away meanwhile

    auto r = runCorv(at(d, {"stop", "ALL"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("2 radios are in use; say which with --device:\n"
                                 "  1  IQ file  146.520 MHz NFM  dev_A\n"
                                 "  2  HackRF One  446.000 MHz NFM and 1 other channel  dev_B\n"
                                 "e.g. corv stop --all --device 1"));
    EXPECT_TRUE(d.destroyed().empty());

    r = runCorv(at(d, {"stop", "--all", "--device", "2"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "stopped 1 channel and freed HackRF One (dev_B)\n");
    // Channels go before their capture. chan_3 is missing from the list and from the count of 1
    // because its destroy failed, yet the command still succeeds, since a channel already gone is
    // no obstacle to freeing the radio.
    EXPECT_EQ(d.destroyed(), (std::vector<std::string>{"chan_2", "cap_2"}));

    r = runCorv(at(d, {"stop", "all", "--json"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{}\n");

    // Having nothing to stop leaves stdout empty with --json, unlike the {} printed after a real
    // stop; the plain form puts its note on stderr.
    r = runCorv(at(d, {"stop", "all", "--json"}));
    EXPECT_EQ(r.out, "");
    r = runCorv(at(d, {"stop", "all"}));
    EXPECT_EQ(r.err, "nothing is running; every radio is free\n");

    // A device name that matches nothing is still an error, even with no radio in use.
    r = runCorv(at(d, {"stop", "all", "--device", "nosuch"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("--device no device matches \"nosuch\""));
    EXPECT_THAT(r.err, HasSubstr(". Run: corv devices"));
}

TEST(StopCommandTest, CaptureWithoutChannels) {
    v1::GetStateResponse state = twoRadios();
    state.mutable_channels()->Clear();
    // Removes cap_2, the second entry, so a single radio is in use and no --device is needed.
    state.mutable_captures()->DeleteSubrange(1, 1);
    SetFakeDaemon d(state);
    const auto r = runCorv(at(d, {"stop", "all"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "stopped 0 channels and freed IQ file (dev_A)\n");
    // Uses a fresh snapshot because state has lost cap_2, the capture that makes the second radio
    // count as tuned.
    EXPECT_EQ(deviceDoing(twoRadios(), twoRadios().devices(1)), "tuned, no channels");
}

} // namespace
} // namespace corvane::tools::cli
