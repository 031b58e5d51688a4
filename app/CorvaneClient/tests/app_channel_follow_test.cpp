/*
 * Checks how a window moves from the channel it holds to one that another client made, and what
 * becomes of the channel and audio sink it leaves. The tests fill a MirrorState by hand, without
 * events, and pass it with a Window to step or stepOnConnect. They then read both the returned
 * step and what the ChannelFollow object remembers: floor, followed, kept and ownTuning. That
 * memory carries over between calls: floor stops the same channel from being followed twice, and
 * kept holds an own channel that a recording still needs until keptToEnd hands it back. Choosing
 * recording jobs and sinks is tested on the mirror alone.
 */
#include "CorvaneClient/Readings/ChannelFollow.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;

using corvane::app::testing::kLocaleSet;

const std::string kSelf = "app_self";

v1::ClientInfo clientInfo(const std::string& id, const std::string& kind, const std::string& label = "") {
    v1::ClientInfo c;
    c.set_client_id(id);
    c.set_kind(kind);
    c.set_label(label);
    return c;
}

// These constants are built at start-up in the order they are written, so kSelf has to stay above
// them in this file.
const v1::ClientInfo kApp = clientInfo(kSelf, "app", "Corvane");
const v1::ClientInfo kCli = clientInfo("cli_1", "cli", "corv");
const v1::ClientInfo kJob = clientInfo("job_1", "job");

// A mirror of one capture at 145 MHz on radio rtl_1, to which the tests add channels, sinks, jobs.
struct Mirror {
    MirrorState state;

    Mirror() {
        v1::Capture cap;
        cap.set_capture_id("cap_a");
        cap.set_device_id("rtl_1");
        cap.set_center_hz(145000000);
        cap.set_sample_rate(2400000);
        state.captures.push_back(cap);
    }

    // Maker and owner are separate: madeBy fills state.made, where seq is later held against the
    // floor, while owner is a field of the channel itself. Leaving madeBy out gives a channel with
    // no made entry. The returned channel is a copy, so later edits to state.channels do not reach
    // it.
    v1::Channel channel(const std::string& id, int64_t offset, std::optional<v1::ClientInfo> madeBy,
                        uint64_t seq, std::optional<v1::ClientInfo> owner = std::nullopt,
                        v1::ChannelState st = v1::CHANNEL_ACTIVE, const std::string& capture = "cap_a") {
        v1::Channel c;
        c.set_channel_id(id);
        c.set_capture_id(capture);
        c.set_offset_hz(offset);
        c.set_mode(v1::NFM);
        c.set_bandwidth_hz(12500);
        c.set_state(st);
        if (owner) {
            *c.mutable_owner() = *owner;
        }
        state.channels.push_back(c);
        if (madeBy) {
            state.made.insertOrAssign(id, AttributedChange{*madeBy, seq, AttributedChange::Made{c}});
        }
        return c;
    }

    void sink(const std::string& id, const std::string& channelID, std::optional<v1::ClientInfo> by,
              bool system = true) {
        v1::Sink s;
        s.set_sink_id(id);
        s.set_channel_id(channelID);
        // Calling the mutable accessor is enough to mark that kind of output as present, though
        // nothing is set inside it.
        if (system) {
            s.mutable_system_audio();
        } else {
            s.mutable_file();
        }
        state.sinks.push_back(s);
        if (by) {
            state.sinkAttachedBy.insertOrAssign(id, *by);
        }
    }

    // A recording can be tied to a channel in two ways: by channel id, or with an empty id by
    // frequency and radio. The defaults serve the first; tests of the second pass hz and device.
    void record(const std::string& id, const std::string& channelID, uint64_t hz = 0,
                v1::JobState st = v1::RUNNING, const std::string& device = "") {
        v1::Job j;
        j.set_job_id(id);
        j.set_state(st);
        j.mutable_record()->set_channel_id(channelID);
        j.mutable_record()->set_frequency_hz(hz);
        j.mutable_record()->set_mode(v1::NFM);
        j.mutable_record()->set_device_id(device);
        state.jobs.push_back(j);
    }
};

// A window on cap_a for this app, with muted and audioHeld both false. Tests that need either flag
// set it on the result before calling step.
ChannelFollow::Window window(std::optional<v1::Channel> held,
                             std::optional<std::string> sink = std::nullopt) {
    return {"cap_a", std::move(held), std::move(sink), false, false, kSelf};
}

TEST(ChannelFollowTest, Candidates) {
    struct Case {
        const char* what;
        std::optional<v1::ClientInfo> madeBy;
        uint64_t seq;
        std::optional<v1::ClientInfo> owner;
        v1::ChannelState state;
        bool followed;
    };
    // The floor is 10 in all these cases and a seq must be above it, so 11 passes and 10 does not.
    // A job or this app rules the channel out whether it is the maker or the owner. A channel out
    // of the capture can still be followed, one in state 0 cannot.
    const std::vector<Case> cases = {
        {"made by another client after the floor", kCli, 11, std::nullopt, v1::CHANNEL_ACTIVE, true},
        {"made at the floor", kCli, 10, std::nullopt, v1::CHANNEL_ACTIVE, false},
        {"made by a job", kJob, 11, std::nullopt, v1::CHANNEL_ACTIVE, false},
        {"owned by a job", kCli, 11, kJob, v1::CHANNEL_ACTIVE, false},
        {"made by this app", kApp, 11, std::nullopt, v1::CHANNEL_ACTIVE, false},
        {"owned by this app", kCli, 11, kApp, v1::CHANNEL_ACTIVE, false},
        {"out of the capture", kCli, 11, kCli, v1::OUT_OF_CAPTURE, true},
        {"gone", kCli, 11, std::nullopt, static_cast<v1::ChannelState>(0), false},
        {"no made entry", std::nullopt, 0, kCli, v1::CHANNEL_ACTIVE, false},
    };
    for (const auto& c : cases) {
        Mirror m;
        m.channel("ch_x", 0, c.madeBy, c.seq, c.owner, c.state);
        ChannelFollow follow;
        follow.connected(10);
        EXPECT_EQ(follow.candidate(m.state, "cap_a", std::nullopt, kSelf).has_value(), c.followed) << c.what;
        // Without a capture there is nothing to choose from, even where the same channel was a
        // candidate just above.
        EXPECT_FALSE(follow.candidate(m.state, std::nullopt, std::nullopt, kSelf)) << c.what;
        EXPECT_FALSE(follow.candidate(m.state, "cap_a", "ch_x", kSelf)) << c.what; // the held one
    }

    // Of equal seq the earlier in mirror order; else the greatest seq.
    Mirror m;
    m.channel("ch_b", 0, kCli, 12);
    m.channel("ch_a", 0, kCli, 12);
    m.channel("ch_c", 0, kCli, 11);
    // Has the greatest seq of all but sits on another capture, so it must not win over the two at
    // 12.
    m.channel("ch_d", 0, kCli, 30, std::nullopt, v1::CHANNEL_ACTIVE, "cap_other");
    ChannelFollow follow;
    EXPECT_EQ(follow.candidate(m.state, "cap_a", std::nullopt, kSelf)->channel_id(), "ch_b");

    follow.tuned(5);
    EXPECT_EQ(follow.floor, 5u);
    follow.tuned(3);
    EXPECT_EQ(follow.floor, 5u); // only raised
    follow.connected(2);
    EXPECT_EQ(follow.floor, 2u); // set, also lower
}

TEST(ChannelFollowTest, StepLeavesItsOwnChannel) {
    struct Case {
        const char* what;
        bool ownHeld;
        bool recording; // a running job records the held channel by id
        bool sinkOnHeld;
        bool muted;
        bool endFrom;
        bool keepFrom;
        bool detach;
        bool attach;
    };
    // An own channel is either ended or, when a recording needs it, kept; another client's channel
    // is neither. The window's sink is detached when it sits on a held channel that lives on. In
    // the first case the channel is to be ended, so no separate detach is asked for. Muting stops
    // the attach but not the move itself.
    const std::vector<Case> cases = {
        {"own channel no job uses", true, false, true, false, true, false, false, true},
        {"own channel a recording uses", true, true, true, false, false, true, true, true},
        {"another client's channel", false, false, true, false, false, false, true, true},
        {"muted", false, false, false, true, false, false, false, false},
    };
    for (const auto& c : cases) {
        Mirror m;
        // Its seq of 3 is under the floor of 10 whoever made it, so ch_new at 20 is the one
        // channel worth following.
        const auto held = m.channel("ch_held", 25000, c.ownHeld ? kApp : kCli, 3, c.ownHeld ? kApp : kCli);
        // When the sink is not on the held channel the window still names sink_w, which shows that
        // detaching depends on where the sink sits and not on the window having one.
        m.sink("sink_w", c.sinkOnHeld ? "ch_held" : "ch_elsewhere", kApp);
        if (c.recording) {
            m.record("job_r", "ch_held");
        }
        const auto other = m.channel("ch_new", -12500, kCli, 20);
        ChannelFollow follow;
        follow.connected(10);
        auto w = window(held, "sink_w");
        w.muted = c.muted;
        const auto step = follow.step(m.state, w);
        ASSERT_TRUE(step) << c.what;
        EXPECT_EQ(step->follow.channel_id(), "ch_new") << c.what;
        EXPECT_EQ(step->from, "ch_held") << c.what;
        EXPECT_EQ(step->endFrom, c.endFrom) << c.what;
        EXPECT_EQ(step->keepFrom, c.keepFrom) << c.what;
        EXPECT_EQ(step->detachSink.has_value(), c.detach) << c.what;
        EXPECT_EQ(step->attachSink, c.attach) << c.what;
        // Following raises the floor from 10 to the seq of the channel followed, so the next step
        // does not offer it again.
        EXPECT_EQ(follow.floor, 20u) << c.what;
        ASSERT_TRUE(follow.followed) << c.what;
        EXPECT_EQ(follow.followed->channel_id(), "ch_new");
        if (c.keepFrom) {
            // The kept frequency is the capture's centre plus the offset: 145,000,000 + 25,000.
            EXPECT_EQ(follow.kept, (ChannelFollow::Kept{"ch_held", 145025000, v1::NFM}));
        } else {
            EXPECT_FALSE(follow.kept) << c.what;
        }
        EXPECT_EQ(follow.ownTuning.has_value(), c.ownHeld) << c.what;
        EXPECT_FALSE(follow.step(m.state, window(other))) << c.what; // nothing newer now
    }
    ChannelFollow follow;
    Mirror m;
    m.channel("ch_new", 0, kCli, 20);
    auto w = window(std::nullopt);
    // Has the same effect on the sink as muting: the window moves but attaches nothing. It holds
    // no channel either, so there is none to leave.
    w.audioHeld = true;
    const auto step = follow.step(m.state, w);
    ASSERT_TRUE(step);
    EXPECT_FALSE(step->from);
    EXPECT_FALSE(step->attachSink);
}

TEST(ChannelFollowTest, StepWithoutCandidateStillNotesTheOwnTuning) {
    Mirror m;
    // Its maker is this app, so it is no candidate, yet step must still record its tuning:
    // 145,000,000 - 1,000 is 144,999,000.
    const auto held = m.channel("ch_own", -1000, kApp, 4, kApp);
    ChannelFollow follow;
    EXPECT_FALSE(follow.step(m.state, window(held)));
    EXPECT_EQ(follow.ownTuning, (ChannelFollow::Kept{"ch_own", 144999000, v1::NFM}));

    // A negative frequency is never the own tuning.
    Mirror low;
    // 145,000,000 - 146,000,000 is -1,000,000, which could not be held as an unsigned frequency.
    const auto below = low.channel("ch_low", -146000000, kApp, 4, kApp);
    ChannelFollow f2;
    f2.step(low.state, window(below));
    EXPECT_FALSE(f2.ownTuning);

    // The followed copy refreshes while held, and is dropped once the window holds another.
    Mirror other;
    auto theirs = other.channel("ch_theirs", 0, kCli, 9);
    ChannelFollow f3;
    ASSERT_TRUE(f3.step(other.state, window(std::nullopt)));
    // Changes the mirror while the window's copy still has offset 0, so the 5000 expected below
    // can come from the mirror alone.
    other.state.channels[0].set_offset_hz(5000);
    f3.step(other.state, window(theirs));
    EXPECT_EQ(f3.followed->offset_hz(), 5000);
    // Asking about a channel that is not the followed one gives nothing and leaves followed in
    // place, as the next line relies on.
    EXPECT_EQ(f3.lost("ch_other"), std::nullopt);
    EXPECT_EQ(f3.lost("ch_theirs")->channel_id(), "ch_theirs");
    EXPECT_FALSE(f3.followed);
    // The window holds nothing and ch_theirs is still there, but the first step raised the floor
    // to its seq of 9, so it is not taken up again.
    ASSERT_TRUE(f3.step(other.state, window(std::nullopt)) == std::nullopt);
}

TEST(ChannelFollowTest, StepOnConnect) {
    Mirror m;
    const auto held = m.channel("ch_held", 0, kApp, 1, kApp);
    // Ids and seqs are set against each other: ch_01A is newer than ch_01B by seq, but its id is
    // smaller. ch_01C and ch_01D have greater ids and are passed over, one for being out of the
    // capture and one for belonging to a job.
    m.channel("ch_01B", 0, kCli, 2, kCli);
    m.channel("ch_01C", 0, kCli, 3, kCli, v1::OUT_OF_CAPTURE);
    m.channel("ch_01A", 0, kCli, 4, kCli);
    m.channel("ch_01D", 0, kJob, 5, kJob);
    ChannelFollow follow;
    // Above all the seqs here, so an ordinary step would find no candidate. stepOnConnect chooses
    // without regard to the floor.
    follow.connected(100);
    EXPECT_FALSE(follow.stepOnConnect(m.state, window(held))); // still there and active
    const ChannelFollow before = follow;
    // Index 0 is ch_held, the first channel added. The copy given to the window still says active,
    // so the answer has to come from the mirror's state.
    m.state.channels[0].set_state(v1::OUT_OF_CAPTURE);
    const auto step = follow.stepOnConnect(m.state, window(held));
    ASSERT_TRUE(step);
    EXPECT_EQ(step->follow.channel_id(), "ch_01B"); // the greatest active id, not a job's
    EXPECT_EQ(step->from, "ch_held");
    EXPECT_TRUE(step->endFrom);
    // Adopting a channel on connect leaves the floor at 100, unlike step, which raises it to the
    // followed seq.
    EXPECT_EQ(follow.floor, before.floor);
    EXPECT_EQ(follow.followed->channel_id(), "ch_01B");
    // The last argument is left out of the choice, so with ch_01B excluded the next greatest id
    // that qualifies is returned.
    EXPECT_EQ(ChannelFollow::adoptable(m.state, "cap_a", "ch_01B")->channel_id(), "ch_01A");
    EXPECT_FALSE(ChannelFollow::adoptable(m.state, std::nullopt, std::nullopt));
}

TEST(ChannelFollowTest, RecordingJobs) {
    Mirror m;
    const auto ch = m.channel("ch_own", 500000, kApp, 1, kApp);
    EXPECT_FALSE(ChannelFollow::recordingJob(ch, std::nullopt, std::nullopt, m.state));
    // Naming the channel is not enough: a completed job no longer counts as recording it.
    m.record("job_done", "ch_own", 0, v1::COMPLETED);
    EXPECT_FALSE(ChannelFollow::recordingJob(ch, std::nullopt, std::nullopt, m.state));
    // A record job without a channel on the same radio at the channel's frequency, within 1 Hz.
    m.record("job_old", "", 145500001, v1::RUNNING, "rtl_1");
    // The channel is at 145,000,000 + 500,000 Hz, so this job and job_old are each 1 Hz off and
    // both match; the one added later is returned. DEGRADED counts as still recording. job_far is
    // 100 kHz away, and job_other_radio has the exact frequency on the wrong device.
    m.record("job_new", "", 145499999, v1::DEGRADED, "rtl_1");
    m.record("job_far", "", 145600000, v1::RUNNING, "rtl_1");
    m.record("job_other_radio", "", 145500000, v1::RUNNING, "rtl_2");
    EXPECT_EQ(ChannelFollow::recordingJob(ch, std::nullopt, std::nullopt, m.state)->job_id(), "job_new");
    // The tuning remembered for the channel wins over its mirrored frequency.
    const ChannelFollow::Kept moved{"ch_own", 145600000, v1::NFM};
    EXPECT_EQ(ChannelFollow::recordingJob(ch, moved, std::nullopt, m.state)->job_id(), "job_far");
    // A job that names the channel by id comes before one that matches by frequency, even when a
    // remembered tuning points to job_far.
    m.record("job_named", "ch_own");
    EXPECT_EQ(ChannelFollow::recordingJob(ch, moved, std::nullopt, m.state)->job_id(), "job_named");
}

TEST(ChannelFollowTest, KeptChannels) {
    ASSERT_TRUE(kLocaleSet);
    Mirror m;
    const auto held = m.channel("ch_own", 500000, kApp, 1, kApp);
    m.record("job_r", "ch_own");
    // Gives step something to move to. Without a candidate there would be no step and nothing
    // would be kept.
    m.channel("ch_theirs", 0, kCli, 9);
    ChannelFollow follow;
    ASSERT_TRUE(follow.step(m.state, window(held))->keepFrom);
    ASSERT_EQ(follow.kept, (ChannelFollow::Kept{"ch_own", 145500000, v1::NFM}));
    EXPECT_FALSE(follow.keptToEnd(m.state)); // still recording

    const auto plain = follow.keptRecording(m.state, {}, {});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->jobID, "job_r");
    EXPECT_EQ(plain->words, "Still recording 145.500 MHz");
    // The name is added because the bookmark has exactly the kept frequency; with no bookmark, a
    // band's channel at that frequency supplies it in the same way.
    Bookmark calling;
    calling.ID = "bm_1";
    calling.Name = "Calling";
    calling.Hz = 145500000;
    EXPECT_EQ(follow.keptRecording(m.state, {calling}, {})->words, "Still recording 145.500 MHz Calling");
    Band band;
    band.name = "2 m";
    band.minHz = 144000000;
    band.maxHz = 146000000;
    band.channels.push_back({"S20", {"s20"}, 145500000, "", 0, "", ""});
    EXPECT_EQ(follow.keptRecording(m.state, {}, {band})->words, "Still recording 145.500 MHz S20");

    // The job ends: the kept channel is handed back to be destroyed, once.
    Mirror ended = m;
    // Works on a copy of the mirror, so the running job in m stays as it was. The job is copied,
    // altered and put back whole.
    ended.state.jobs.replace(0, [&] {
        auto j = ended.state.jobs[0];
        j.set_state(v1::COMPLETED);
        return j;
    }());
    // Copies of follow let both endings start from the same kept channel, since keptToEnd clears
    // it.
    ChannelFollow f2 = follow;
    // Finding no recording does not clear kept: the call after it still returns ch_own.
    EXPECT_FALSE(f2.keptRecording(ended.state, {}, {}));
    EXPECT_EQ(f2.keptToEnd(ended.state), "ch_own");
    EXPECT_FALSE(f2.kept);
    EXPECT_FALSE(f2.keptToEnd(ended.state));

    // The channel vanished: nothing to end, and nothing kept.
    Mirror gone;
    // This mirror has the capture but neither channel nor job. kept is cleared all the same, or it
    // would name a channel that no longer exists.
    ChannelFollow f3 = follow;
    EXPECT_FALSE(f3.keptRecording(gone.state, {}, {}));
    EXPECT_FALSE(f3.keptToEnd(gone.state));
    EXPECT_FALSE(f3.kept);
}

TEST(ChannelFollowTest, Sinks) {
    ASSERT_TRUE(kLocaleSet);
    struct SinkSpec {
        const char* id;
        std::optional<v1::ClientInfo> by;
        bool system;
    };
    struct Case {
        const char* what;
        std::vector<SinkSpec> sinks;
        std::optional<v1::ClientInfo> owner;
        std::optional<std::string> windowSink;
        std::optional<std::string> redundant;
        std::optional<std::string> playsThrough;
        std::optional<std::string> own;
    };
    // A sink of this app on the channel means nothing is said about other clients. Otherwise the
    // words name whoever attached a foreign sink, then the channel's owner, then just "another
    // client": in the fourth case the job that attached sink_c comes before the terminal that owns
    // the channel. The window's sink is redundant only beside another system-audio sink; a file
    // sink makes no sound and does not count.
    const std::vector<Case> cases = {
        {"an own sink plays it",
         {{"sink_a", kApp, true}, {"sink_b", kCli, true}},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "sink_a"},
        {"one unknown foreign sink, no owner",
         {{"sink_b", std::nullopt, true}},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "The audio plays through another client.",
         std::nullopt},
        {"the owner is named",
         {{"sink_b", std::nullopt, true}},
         kCli,
         std::nullopt,
         std::nullopt,
         "The audio plays through another terminal.",
         std::nullopt},
        {"the attacher is named",
         {{"sink_b", std::nullopt, true}, {"sink_c", kJob, true}},
         kCli,
         std::nullopt,
         std::nullopt,
         "The audio plays through a job.",
         std::nullopt},
        {"the window's sink beside a foreign one",
         {{"sink_w", kApp, true}, {"sink_b", std::nullopt, true}},
         std::nullopt,
         "sink_w",
         "sink_w",
         std::nullopt,
         "sink_w"},
        {"only file sinks beside the window's",
         {{"sink_w", kApp, true}, {"sink_f", kCli, false}},
         std::nullopt,
         "sink_w",
         std::nullopt,
         std::nullopt,
         "sink_w"},
        {"no system-audio sink",
         {{"sink_f", kCli, false}},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        Mirror m;
        m.channel("ch_h", 0, kCli, 1, c.owner);
        for (const auto& s : c.sinks) {
            m.sink(s.id, "ch_h", s.by, s.system);
        }
        EXPECT_EQ(ChannelFollow::redundantSink(m.state, "ch_h", c.windowSink, kSelf), c.redundant) << c.what;
        EXPECT_EQ(ChannelFollow::playsThroughWords(m.state, "ch_h", c.windowSink, kSelf), c.playsThrough)
            << c.what;
        EXPECT_EQ(ChannelFollow::ownSink(m.state, "ch_h", kSelf), c.own) << c.what;
    }
    Mirror m;
    m.channel("ch_h", 0, kCli, 1);
    m.channel("ch_2", 0, kCli, 2);
    m.sink("sink_w", "ch_h", kApp);
    m.sink("sink_x", "ch_2", kApp);
    m.sink("sink_y", "ch_2", kCli);
    m.sink("sink_z", "ch_2", kApp, false);
    // Of the sinks on ch_2, sink_y belongs to another client and sink_z writes a file, which
    // leaves sink_x. Without a window sink to spare, sink_w is a stray as well.
    EXPECT_EQ(ChannelFollow::strayOwnSinks(m.state, "sink_w", kSelf), std::vector<std::string>{"sink_x"});
    EXPECT_EQ(ChannelFollow::strayOwnSinks(m.state, std::nullopt, kSelf),
              (std::vector<std::string>{"sink_w", "sink_x"}));
    EXPECT_TRUE(ChannelFollow::plays(m.state, "ch_2"));
    EXPECT_FALSE(ChannelFollow::shouldAttach(m.state, "ch_2", "ch_2", false)); // something plays it
    m.channel("ch_3", 0, kCli, 3);
    // A file sink does not play the channel, so attaching is still wanted in the next check. The
    // ones after it each spoil one condition: the last argument is set, the two channel ids
    // differ, or the channel is not in the mirror.
    m.sink("sink_f", "ch_3", kCli, false);
    EXPECT_TRUE(ChannelFollow::shouldAttach(m.state, "ch_3", "ch_3", false));
    EXPECT_FALSE(ChannelFollow::shouldAttach(m.state, "ch_3", "ch_3", true));
    EXPECT_FALSE(ChannelFollow::shouldAttach(m.state, "ch_3", "ch_2", false));
    EXPECT_FALSE(ChannelFollow::shouldAttach(m.state, "ch_9", "ch_9", false));
    EXPECT_FALSE(ChannelFollow::playsThroughWords(m.state, std::nullopt, std::nullopt, kSelf));
    EXPECT_FALSE(ChannelFollow::redundantSink(m.state, "ch_2", "sink_w", kSelf)); // not on the held channel
}

} // namespace
} // namespace corvane::app
