/*
 * Checks the sentence that tells the user what another client last did to a channel or to the
 * capture under it. A fixture starts a MirrorState from a snapshot, and the tests alter capture_
 * or channel_, send the result as an event with an author, and read the wording back through
 * note(). Both members keep their changes from one event to the next, so the order of steps within
 * a test matters. The helpers for author, decibel, list and gain words are also called directly.
 */
#include "CorvaneClient/Link/MirrorState.hpp"
#include "CorvaneClient/Readings/ChangeNote.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using corvane::app::testing::kLocaleSet;

// An empty label is replaced by the kind, so a client with a kind but no label cannot be made
// here.
v1::ClientInfo client(const std::string& id, const std::string& kind, const std::string& label = {}) {
    v1::ClientInfo c;
    c.set_client_id(id);
    c.set_kind(kind);
    c.set_label(label.empty() ? kind : label);
    return c;
}

v1::GainState gain(const std::string& element, double db, bool automatic = false) {
    v1::GainState g;
    g.set_element(element);
    g.set_db(db);
    // protobuf adds the trailing underscore because auto is a C++ keyword.
    g.set_auto_(automatic);
    return g;
}

// The app's channel on a capture at 145.4 MHz, made by the app itself.
class ChangeNoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kLocaleSet);
        capture_.set_capture_id("cap_1");
        capture_.set_center_hz(145400000);
        capture_.set_sample_rate(2400000);
        capture_.set_state(v1::CAPTURE_ACTIVE);
        *capture_.add_gains() = gain("LNA", 20);
        channel_.set_channel_id("chn_1");
        channel_.set_capture_id("cap_1");
        channel_.set_offset_hz(100000);
        channel_.set_bandwidth_hz(12500);
        channel_.set_mode(v1::NFM);
        // NaN means the squelch is off: a later change from -40 to NaN is told as turning it off.
        channel_.set_squelch_db(kNaN);
        channel_.set_state(v1::CHANNEL_ACTIVE);
        // The snapshot holds the capture alone. The channel follows as an event from self_, so
        // that the mirror records the app as its maker. seq_ starts at the snapshot's 1, and this
        // event takes 2.
        v1::GetStateResponse snapshot;
        *snapshot.add_captures() = capture_;
        snapshot.set_event_seq(1);
        mirror_ = MirrorState(snapshot);
        channelEvent(channel_, self_);
    }
    void captureEvent(const v1::Capture& c, const v1::ClientInfo& by) {
        v1::Event e;
        e.set_seq(++seq_);
        *e.mutable_capture() = c;
        *e.mutable_caused_by() = by;
        ASSERT_TRUE(mirror_.apply(e));
    }
    void channelEvent(const v1::Channel& c, const v1::ClientInfo& by) {
        v1::Event e;
        e.set_seq(++seq_);
        *e.mutable_channel() = c;
        *e.mutable_caused_by() = by;
        ASSERT_TRUE(mirror_.apply(e));
    }
    std::optional<std::string> note() {
        // chn_1 must already be in the mirror, which SetUp sees to. Having no note gives nullopt,
        // which a comparison with text reports as a mismatch.
        const auto n = ChangeNote::latest(*mirror_.channel("chn_1"), mirror_, self_.client_id());
        return n ? std::optional<std::string>(n->text) : std::nullopt;
    }

    v1::ClientInfo self_ = client("app_self", "app", "Corvane");
    v1::ClientInfo terminal_ = client("cli_1", "cli", "corv");
    v1::Capture capture_;
    v1::Channel channel_;
    MirrorState mirror_;
    uint64_t seq_ = 1;
};

TEST_F(ChangeNoteTest, Authors) {
    struct Case {
        const char* kind;
        const char* label;
        const char* words;
    };
    const std::vector<Case> cases = {
        {"mcp", "assistant", "the assistant"},
        {"mcp", "corv mcp", "an agent"},
        {"cli", "x", "another terminal"},
        {"app", "", "the app"},
        {"job", "", "a job"},
        {"daemon", "", "the daemon"},
        {"unknown", "corv", "corv"},
        {"unknown", "", "another client"},
    };
    for (const auto& c : cases) {
        // Filled by hand because client() would turn the empty labels into the kind.
        v1::ClientInfo info;
        info.set_kind(c.kind);
        info.set_label(c.label);
        EXPECT_EQ(ChangeNote::author(info), c.words);
    }
    channel_.set_mode(v1::AM);
    channelEvent(channel_, client("x_1", "unknown", "corv"));
    EXPECT_EQ(note(), "Corv set the mode to AM.");
    channel_.set_mode(v1::WFM);
    // The first letter takes two bytes in UTF-8, so the capital at the start of the sentence has
    // to be made from the whole character and not from one byte.
    channelEvent(channel_, client("x_2", "unknown", "\u00e9tienne"));
    EXPECT_EQ(note(), "\u00c9tienne set the mode to WFM.");
}

TEST_F(ChangeNoteTest, Words) {
    struct DbCase {
        double db;
        const char* words;
    };
    // One decimal is kept and dropped when it is zero: 19.96 rounds to 20.0 and reads 20. The tie
    // at -0.05 goes away from zero, to -0.1, and values that are not finite become a dash.
    for (const DbCase& c : std::vector<DbCase>{{19.96, "20"},
                                               {19.94, "19.9"},
                                               {-0.05, "-0.1"},
                                               {14.5, "14.5"},
                                               {kInf, "\u2014"},
                                               {kNaN, "\u2014"}}) {
        EXPECT_EQ(ChangeNote::dbWords(c.db), c.words) << c.db;
    }
    EXPECT_EQ(ChangeNote::andList({}), "");
    EXPECT_EQ(ChangeNote::andList({"a"}), "a");
    EXPECT_EQ(ChangeNote::andList({"a", "b"}), "a and b");
    EXPECT_EQ(ChangeNote::andList({"a", "b", "c"}), "a, b and c");
    // Neighbouring phrases with the same verb share it, so "set" is written once for the rate and
    // the gain.
    EXPECT_EQ(ChangeNote::sentence({{"retuned", "the radio to 145.500 MHz"},
                                    {"set", "the sample rate to 2.400 MHz"},
                                    {"set", "the gain to 20 dB"}}),
              "retuned the radio to 145.500 MHz and set the sample rate to 2.400 MHz and the gain to 20 dB");

    // A single element gives a bare figure; with two, the changed one is named and the unchanged
    // VGA left out. autoAfter keeps 10 dB and differs in the automatic flag, which is a change by
    // itself.
    google::protobuf::RepeatedPtrField<v1::GainState> one, oneAfter, two, twoAfter, autoAfter, nanBoth;
    *one.Add() = gain("LNA", 10);
    *oneAfter.Add() = gain("LNA", 20);
    *two.Add() = gain("LNA", 10);
    *two.Add() = gain("VGA", 5);
    *twoAfter.Add() = gain("LNA", 14.5);
    *twoAfter.Add() = gain("VGA", 5);
    *autoAfter.Add() = gain("LNA", 10, true);
    *nanBoth.Add() = gain("LNA", kNaN);
    EXPECT_EQ(ChangeNote::gainWords(one, oneAfter), "the gain to 20 dB");
    EXPECT_EQ(ChangeNote::gainWords(two, twoAfter), "the gain to LNA 14.5 dB");
    EXPECT_EQ(ChangeNote::gainWords(one, autoAfter), "the gain to auto");
    EXPECT_EQ(ChangeNote::gainWords(one, one), std::nullopt);
    EXPECT_EQ(ChangeNote::gainWords(nanBoth, nanBoth), "the gain to \u2014 dB"); // NaN never equals
    EXPECT_EQ(ChangeNote::gainWords(one, two), std::nullopt) << "VGA was not there before";
}

TEST_F(ChangeNoteTest, OthersChangesAreTold) {
    EXPECT_EQ(note(), std::nullopt); // the app made it
    capture_.set_center_hz(145500000);
    captureEvent(capture_, terminal_);
    EXPECT_EQ(note(), "Another terminal retuned the radio to 145.500 MHz.");

    // The event is compared with what the mirror held just before it, so the earlier retune is not
    // told again.
    capture_.set_sample_rate(2048000);
    capture_.mutable_gains(0)->set_db(28);
    captureEvent(capture_, terminal_);
    EXPECT_EQ(note(), "Another terminal set the sample rate to 2.048 MHz and the gain to 28 dB.");

    channel_.set_mode(v1::WFM);
    channel_.set_bandwidth_hz(200000);
    // The same kind as self_ but another client id: the id decides whose change it is.
    channelEvent(channel_, client("app_other", "app"));
    EXPECT_EQ(note(), "The app set the mode to WFM and the width to 200.0 kHz.");

    channel_.set_squelch_db(-40);
    channelEvent(channel_, terminal_);
    EXPECT_EQ(note(), "Another terminal set the squelch to -40 dBFS.");
    channel_.set_squelch_db(kNaN);
    channelEvent(channel_, terminal_);
    EXPECT_EQ(note(), "Another terminal turned the squelch off.");
    // Squelch is told in whole decibels, -35.2 as -35, unlike gain, which keeps a decimal.
    channel_.set_squelch_db(-35.2);
    channel_.set_squelch_source(v1::SQUELCH_AUTO);
    channelEvent(channel_, terminal_);
    EXPECT_EQ(note(), "Another terminal set the squelch to -35 dBFS (auto).");

    // The offset counts from the centre retuned above: 145,500,000 + 25,000 is 145.525 MHz, where
    // the fixture's first centre would give 145.425.
    channel_.set_offset_hz(25000);
    channelEvent(channel_, terminal_);
    EXPECT_EQ(note(), "Another terminal moved this channel to 145.525 MHz.");

    channel_.set_mode(v1::AM);
    channelEvent(channel_, self_); // the app's own newer change hides the older one
    EXPECT_EQ(note(), std::nullopt);
}

TEST_F(ChangeNoteTest, FreshChannelsAreOneAct) {
    v1::Channel fresh = channel_;
    fresh.set_channel_id("chn_2");
    // The capture still stands at 145.4 MHz in this test, so -50,000 gives 145.350 MHz.
    fresh.set_offset_hz(-50000);
    channelEvent(fresh, terminal_);
    auto latest = [&] { return ChangeNote::latest(*mirror_.channel("chn_2"), mirror_, self_.client_id()); };
    EXPECT_EQ(latest()->text, "Another terminal tuned to 145.350 MHz NFM.");
    fresh.set_squelch_db(-30);
    fresh.set_squelch_source(v1::SQUELCH_AUTO);
    channelEvent(fresh, terminal_); // making it and switching on auto squelch is not a squelch change
    EXPECT_EQ(latest()->text, "Another terminal tuned to 145.350 MHz NFM.");
    fresh.set_mode(v1::AM);
    channelEvent(fresh, terminal_);
    EXPECT_EQ(latest()->text, "Another terminal set the mode to AM."); // the made record no longer current
    EXPECT_EQ(latest()->authorWords, "another terminal");
}

TEST_F(ChangeNoteTest, StaleOrUnplaceableChangesAreNotTold) {
    v1::Capture elsewhere;
    elsewhere.set_capture_id("cap_9");
    elsewhere.set_center_hz(1);
    elsewhere.set_state(v1::CAPTURE_ACTIVE);
    v1::Channel lost = channel_;
    lost.set_channel_id("chn_3");
    lost.set_capture_id("cap_gone");
    // The app makes it first, so that the terminal's event below is a change and not a creation.
    channelEvent(lost, self_);
    lost.set_offset_hz(5);
    channelEvent(lost, terminal_); // moved, but its capture is not mirrored: no phrase, no note
    EXPECT_EQ(ChangeNote::latest(*mirror_.channel("chn_3"), mirror_, self_.client_id()), std::nullopt);

    channel_.set_mode(v1::AM);
    channelEvent(channel_, terminal_);
    EXPECT_EQ(note(), "Another terminal set the mode to AM.");
    // A copy altered without an event: the mirror and its record still say AM while the channel
    // passed in says USB.
    v1::Channel changedAgain = *mirror_.channel("chn_1");
    changedAgain.set_mode(v1::USB); // the record no longer shows what the channel is
    EXPECT_EQ(ChangeNote::latest(changedAgain, mirror_, self_.client_id()), std::nullopt);
}

} // namespace
} // namespace corvane::app
