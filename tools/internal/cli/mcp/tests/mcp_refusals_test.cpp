/*
 * Tests the functions that decide whether a tool call would disturb other listeners, calling them
 * directly on hand-built GetStateResponse values with no daemon involved. The refusal functions
 * return an optional: empty lets the call go ahead, and a value is the sentence to show the
 * caller. fixture() supplies the common starting point, and each test alters its own copy.
 * graceIsOwn answers yes or no instead: whether the last interactive write on an idle capture
 * matches a touch this server remembers making.
 */
#include "internal/cli/mcp/McpRefusals.hpp"
#include "internal/cli/mcp/McpServer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace corvane::tools::cli {
namespace {

// The client id passed as our own. A channel with another owner id, or with no owner at all, is
// treated as another client's.
constexpr const char* kOurs = "cli_OURS";

// The id decides whose channel it is; kind and label are what the messages print, joined as in
// "app:Corvane".
v1::ClientInfo owner(const std::string& id, const std::string& kind, const std::string& label) {
    v1::ClientInfo c;
    c.set_client_id(id);
    c.set_kind(kind);
    c.set_label(label);
    return c;
}

// One radio tuned to 146 MHz with 2.4 MHz of span and two channels on it: ours and another client's.
v1::GetStateResponse fixture() {
    v1::GetStateResponse s;
    auto* cap = s.add_captures();
    cap->set_capture_id("cap_A");
    cap->set_device_id("dev_1");
    // With a sample rate of 2,400,000 the span reaches 1.2 MHz to each side, from 144.8 to 147.2
    // MHz. The offsets below put the channels at 146.520 and 145.500 MHz, both inside it.
    cap->set_center_hz(146'000'000);
    cap->set_sample_rate(2'400'000);
    auto* mine = s.add_channels();
    mine->set_channel_id("chan_MINE");
    mine->set_capture_id("cap_A");
    mine->set_offset_hz(520'000);
    mine->set_bandwidth_hz(12'500);
    mine->set_state(v1::CHANNEL_ACTIVE);
    *mine->mutable_owner() = owner(kOurs, "mcp", "corv mcp");
    auto* theirs = s.add_channels();
    theirs->set_channel_id("chan_THEIRS");
    theirs->set_capture_id("cap_A");
    theirs->set_offset_hz(-500'000);
    theirs->set_bandwidth_hz(12'500);
    theirs->set_state(v1::CHANNEL_ACTIVE);
    *theirs->mutable_owner() = owner("app_X", "app", "Corvane");
    return s;
}

// A refusal needs several things at once: a target outside the span, no take_over, and a chosen
// radio whose capture has channels listening. The cases remove these one at a time.
TEST(McpRefusals, RetuneRefusesOnlyAMoveUnderListeners) {
    const v1::GetStateResponse state = fixture();
    struct Case {
        uint64_t hz;
        // Half the width is added on each side of the target. At 147,195,000 Hz with 12,500 the
        // upper edge is 147,201,250, past the span's end at 147,200,000, while a width of 0
        // exactly on that end still fits.
        uint32_t width;
        bool takeOver;
        std::string device;
        bool refused;
    };
    const Case cases[] = {
        {146'520'000, 12'500, false, "dev_1", false}, // inside the span
        {147'200'000, 0, false, "dev_1", false},      // the span's edge counts as inside
        {147'195'000, 12'500, false, "dev_1", true},  // the channel's edge pokes out
        {162'550'000, 12'500, false, "dev_1", true},
        {162'550'000, 12'500, true, "dev_1", false},  // take_over insists
        {162'550'000, 12'500, false, "", false},      // no radio picked
        {162'550'000, 12'500, false, "dev_2", false}, // a radio with no capture
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refuseRetune(state, c.device, c.hz, c.width, c.takeOver).has_value(), c.refused)
            << c.hz << " " << c.device;
    }
    // Pins the whole sentence. Each channel is shown at centre plus offset: 146.000 + 0.520 =
    // 146.520 and 146.000 - 0.500 = 145.500 MHz.
    EXPECT_EQ(
        refuseRetune(state, "dev_1", 162'550'000, 12'500, false).value(),
        "the radio is on 146.000 MHz with 2 channels listening: chan_MINE (146.520 MHz, mcp:corv mcp), "
        "chan_THEIRS (145.500 MHz, app:Corvane). Retuning to 162.550 MHz would silence them. Call again "
        "with take_over: true to move it anyway, or stop what is listening first");
}

TEST(McpRefusals, RetuneLeavesOutTheMovedChannelAndIdleOnes) {
    v1::GetStateResponse state = fixture();
    // Index 1 is chan_THEIRS, which no longer counts as listening in this state. If chan_MINE is
    // the channel being moved, nobody is left to silence and the answer is empty. With no channel
    // named, chan_MINE counts, and the wording has to turn singular.
    state.mutable_channels(1)->set_state(v1::OUT_OF_CAPTURE);
    EXPECT_EQ(retuneRefusal(state, state.captures(0), 150'000'000, "chan_MINE"), std::nullopt);
    EXPECT_EQ(
        retuneRefusal(state, state.captures(0), 150'000'000, "").value(),
        "the radio is on 146.000 MHz with 1 channel listening: chan_MINE (146.520 MHz, mcp:corv mcp). "
        "Retuning to 150.000 MHz would silence it. Call again with take_over: true to move it anyway, or "
        "stop what is listening first");
}

TEST(McpRefusals, OthersChannelsNamesOnlyAnotherClientsChannels) {
    v1::GetStateResponse state = fixture();
    const std::vector<v1::Channel> both(state.channels().begin(), state.channels().end());
    EXPECT_EQ(othersChannels(state, {both[0]}, kOurs, "Stopping it silences whoever is listening", "stop it"),
              std::nullopt);
    // Our own channel is in the list as well and must not be named.
    EXPECT_EQ(
        othersChannels(state, both, kOurs, "Stopping it silences whoever is listening", "stop it").value(),
        "that channel was made by another client: chan_THEIRS (145.500 MHz, app:Corvane). Stopping it "
        "silences whoever is listening. Call again with take_over: true to stop it anyway");
    // Without an owner the channel still counts as another client's, and the owner prints as "-".
    // Its capture is not in the state, so there is no centre to add the offset to and the
    // frequency prints as "?". Two channels also switch the sentence to the plural.
    v1::Channel orphan = both[1];
    orphan.clear_owner();
    orphan.set_capture_id("cap_GONE");
    EXPECT_EQ(othersChannels(state, {orphan, both[1]}, kOurs, "E", "do it").value(),
              "those channels were made by another client: chan_THEIRS (?, -), chan_THEIRS (145.500 MHz, "
              "app:Corvane). E. Call again with take_over: true to do it anyway");
}

TEST(McpRefusals, SetRefusals) {
    v1::GetStateResponse state = fixture();
    // capture and mine are copies, so they stay valid while the state's channel list is cut short
    // and rebuilt below.
    const v1::Capture capture = state.captures(0);
    const v1::Channel mine = state.channels(0);
    // A gain moves every channel on the radio: another client's channel there refuses it.
    EXPECT_NE(
        refuseSetOthers(state, "gain", mine, capture, kOurs).value().find("The gain belongs to the radio"),
        std::string::npos);
    // Squelch belongs to a single channel: changing ours bothers nobody, while changing
    // chan_THEIRS is refused.
    EXPECT_EQ(refuseSetOthers(state, "squelch", mine, capture, kOurs), std::nullopt);
    EXPECT_NE(refuseSetOthers(state, "squelch", state.channels(1), capture, kOurs)
                  .value()
                  .find("Changing its squelch changes what whoever is listening hears"),
              std::string::npos);
    // Removes chan_THEIRS, the last in the list. With only our channel left on the radio, the same
    // gain change goes through.
    state.mutable_channels()->RemoveLast();
    EXPECT_EQ(refuseSetOthers(state, "gain", mine, capture, kOurs), std::nullopt);

    state = fixture();
    // 146.6 MHz with the channel's 12.5 kHz lies well inside 144.8 to 147.2 MHz, so the radio need
    // not move. Two lines down, 162.55 passes as well, because without a capture there is nothing
    // to retune.
    EXPECT_EQ(refuseSetRetune(state, mine, capture, "146.6"), std::nullopt);    // fits
    EXPECT_EQ(refuseSetRetune(state, mine, capture, "nonsense"), std::nullopt); // the apply step reports it
    EXPECT_EQ(refuseSetRetune(state, mine, std::nullopt, "162.55"), std::nullopt);
    const auto moved = refuseSetRetune(state, mine, capture, "162.55");
    ASSERT_TRUE(moved);
    EXPECT_NE(moved->find("1 channel listening: chan_THEIRS"), std::string::npos); // the moved one left out
}

TEST(McpGrace, OwnGraceMatchesThisServersTouchWithinThreeSeconds) {
    using namespace std::chrono;
    // A fixed instant from which the write time and the touches are both derived, so the offsets
    // between them are exact.
    const auto written = system_clock::time_point(seconds(1'800'000'000));
    // Builds a capture with no channels, last written to at exactly that instant. Each call
    // returns a new state, so the cases further down can alter theirs freely.
    auto idle = [&] {
        v1::GetStateResponse s = fixture();
        s.clear_channels();
        s.mutable_captures(0)->mutable_activity()->set_last_interactive_write_ns(
            duration_cast<nanoseconds>(written.time_since_epoch()).count());
        return s;
    };
    struct Case {
        // How far the remembered touch lies from the write the daemon reports, in either
        // direction. 2999 ms still matches and 3000 ms after it does not, so the limit itself is
        // outside.
        milliseconds touchOffset;
        bool own;
    };
    const Case cases[] = {{milliseconds(0), true},
                          {milliseconds(2999), true},
                          {milliseconds(-2999), true},
                          {milliseconds(3000), false},
                          {milliseconds(-3001), false}};
    for (const Case& c : cases) {
        const std::map<std::string, system_clock::time_point> recent = {{"cap_A", written + c.touchOffset}};
        // With an empty device the capture is found without naming a radio, and dev_1 finds the
        // same one. dev_2 has no capture, so the answer there is no, however close the touch.
        EXPECT_EQ(graceIsOwn(idle(), "", recent), c.own) << c.touchOffset.count();
        EXPECT_EQ(graceIsOwn(idle(), "dev_1", recent), c.own);
        EXPECT_FALSE(graceIsOwn(idle(), "dev_2", recent));
    }
    // From here on the remembered touch matches exactly, so each refusal has another cause: no
    // touches remembered, a channel on the capture, a live audio sink, or a write time of zero.
    const std::map<std::string, system_clock::time_point> now = {{"cap_A", written}};
    EXPECT_FALSE(graceIsOwn(idle(), "", {}));
    v1::GetStateResponse listened = idle();
    *listened.add_channels() = fixture().channels(1);
    EXPECT_FALSE(graceIsOwn(listened, "", now));
    v1::GetStateResponse playing = idle();
    playing.mutable_captures(0)->mutable_activity()->set_live_audio_sinks(1);
    EXPECT_FALSE(graceIsOwn(playing, "", now));
    v1::GetStateResponse untouched = idle();
    untouched.mutable_captures(0)->mutable_activity()->set_last_interactive_write_ns(0);
    EXPECT_FALSE(graceIsOwn(untouched, "", now));
}

} // namespace
} // namespace corvane::tools::cli
