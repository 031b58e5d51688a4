/*
 * Steps the play queue and the state of a part's playback through whole runs, using invented ids
 * and times and no sound. A PlayQueue hands out the first part's URI and keeps the rest pending.
 * PartPlayback holds such a queue: playing() notes what is shown, started() gives it the playback
 * id, and observe() or end() then tells when that playback is over, with end() moving on to the
 * next part. Time goes in as an argument, so nothing here waits.
 */
#include "CorvaneClient/Recordings/PartPlayback.hpp"
#include "CorvaneClient/Recordings/RecordingPages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::app {
namespace {
namespace playback_cases {

using namespace std::chrono;
using Clock = PartPlayback::Clock;

// Chip URIs are the group's URI plus the part number, the form in which the queue returns them. An
// empty list gives a group with nothing to play.
RecordingGroup playbackGroup(const std::string& id, std::vector<int64_t> parts) {
    RecordingGroup g;
    g.uri = "corv://recordings/" + id;
    for (int64_t p : parts)
        g.chips.push_back(RecordingChip{g.uri + "/" + std::to_string(p), p, std::nullopt, 1});
    return g;
}

TEST(PlayQueueTest, StartingAndStepping) {
    const auto g = playbackGroup("r", {1, 2, 3});
    const struct {
        const char* what;
        std::optional<std::string> at;
        std::optional<std::string> first;
        std::vector<std::string> pending;
        bool active;
    } cases[] = {
        {"whole recording", std::nullopt, "corv://recordings/r/1", {"corv://recordings/r/2", "corv://recordings/r/3"}, true},
        {"from the middle", "corv://recordings/r/2", "corv://recordings/r/2", {"corv://recordings/r/3"}, true},
        {"from the last", "corv://recordings/r/3", "corv://recordings/r/3", {}, true},
        {"a stranger", "corv://recordings/q/1", std::nullopt, {}, false},
    };
    for (const auto& c : cases) {
        PlayQueue q;
        // A leftover entry shows that start() discards the former queue, even when it finds
        // nothing to play.
        q.pending = {"stale"};
        EXPECT_EQ(q.start(g, c.at), c.first) << c.what;
        EXPECT_EQ(q.pending, c.pending) << c.what;
        EXPECT_EQ(q.active, c.active) << c.what;
        // Being empty follows from active and not from pending: started at the last part, the
        // queue has nothing pending but is still in use.
        EXPECT_EQ(q.isEmpty(), !c.active) << c.what;
        EXPECT_EQ(q.recordingURI.has_value(), c.active) << c.what;
    }
    PlayQueue q;
    EXPECT_EQ(q.start(playbackGroup("e", {})), std::nullopt);
    EXPECT_EQ(q, PlayQueue());

    EXPECT_EQ(q.start(g), "corv://recordings/r/1");
    EXPECT_TRUE(q.holds("corv://recordings/r"));
    EXPECT_EQ(q.next(), "corv://recordings/r/2");
    EXPECT_EQ(q.next(), "corv://recordings/r/3");
    EXPECT_FALSE(q.isEmpty()); // the last part plays
    EXPECT_TRUE(q.holds("corv://recordings/r"));
    // Asking past the last part resets the whole queue, the recording's URI included.
    EXPECT_EQ(q.next(), std::nullopt);
    EXPECT_EQ(q, PlayQueue());

    // A list may span recordings, so no single recording is noted and holds() goes by the parts
    // still pending: b/4 waits, while a/1 has already been handed out.
    EXPECT_EQ(q.start(std::vector<std::string>{"corv://recordings/a/1", "corv://recordings/b/4"}), "corv://recordings/a/1");
    EXPECT_FALSE(q.recordingURI);
    EXPECT_FALSE(q.holds("corv://recordings/a")); // only the part playing now
    EXPECT_TRUE(q.holds("corv://recordings/b"));
    EXPECT_EQ(q.start(std::vector<std::string>{}), std::nullopt);
    EXPECT_EQ(q, PlayQueue());
}

TEST(PartPlaybackTest, EndsAfterTheDropOnTheSteadyClock) {
    const auto t0 = Clock::time_point(seconds(1000));
    // A playback that was not yet listed gets the full three seconds to appear; exactly 3 s is
    // still within them and 3001 ms is not. Once it has been listed, its absence ends it at once,
    // here after 1 ms.
    const struct {
        duration<double> after;
        bool listedFirst;
        bool ended;
    } cases[] = {
        {seconds(0), false, false},
        {milliseconds(2900), false, false},
        {seconds(3), false, false},
        {milliseconds(3001), false, true},
        {milliseconds(1), true, true}, // listed once, then gone
    };
    for (const auto& c : cases) {
        PartPlayback p;
        p.playing("corv://recordings/r/1", std::nullopt, std::nullopt);
        p.started("pb_1", t0);
        if (c.listedFirst) {
            EXPECT_EQ(p.observe(true, t0, seconds(3)), std::nullopt);
            EXPECT_TRUE(p.seen);
        }
        const auto now = t0 + duration_cast<Clock::duration>(c.after);
        EXPECT_EQ(p.observe(false, now, seconds(3)), c.ended ? std::optional<std::string>("pb_1") : std::nullopt)
            << c.after.count();
    }
    // With no playback started there is no id to report, however much time has passed.
    PartPlayback idle;
    EXPECT_EQ(idle.observe(false, t0 + hours(1), seconds(3)), std::nullopt);
}

TEST(PartPlaybackTest, ARunOfParts) {
    PartPlayback p;
    // There is nothing to replace yet, but the flag is stored for the end of the run.
    EXPECT_EQ(p.replace(true), std::nullopt);
    EXPECT_TRUE(p.reattachAfterPlayback);
    p.queue.start(playbackGroup("r", {1, 2, 3}));
    corvane::v1::SampleTime row;
    row.set_capture_id("cap_a");
    row.set_sample_index(77);
    p.playing("corv://recordings/r/1", row, 2);
    p.started("pb_1", Clock::time_point(seconds(5)));

    // Replacing hands out the owned playback and keeps the flag the run began with.
    EXPECT_EQ(p.replace(false), "pb_1");
    EXPECT_TRUE(p.reattachAfterPlayback);
    p.started("pb_2", Clock::time_point(seconds(6)));
    const PartPlayback before = p;
    // pb_1 has been replaced by pb_2, so a late end for it must leave the state untouched.
    // Otherwise it would skip a part of the new run.
    EXPECT_EQ(p.end("pb_1"), std::nullopt);
    EXPECT_EQ(p, before);

    // The next part becomes the one shown straight away, but without an id until started() is
    // called again. That is why a repeated end of pb_2 is ignored below.
    EXPECT_EQ(p.end("pb_2"), PartPlayback::Ending{"corv://recordings/r/2"});
    EXPECT_EQ(p.playingURI, "corv://recordings/r/2");
    EXPECT_FALSE(p.playingRowStart || p.playingOver || p.playbackID);
    EXPECT_EQ(p.queue.pending, std::vector<std::string>{"corv://recordings/r/3"});
    EXPECT_EQ(p.end("pb_2"), std::nullopt);

    p.started("pb_3", Clock::time_point(seconds(7)));
    EXPECT_EQ(p.end("pb_3"), PartPlayback::Ending{"corv://recordings/r/3"});
    p.started("pb_4", Clock::time_point(seconds(8)));
    // An Ending without a URI means that the run is over, unlike nullopt, which means that the id
    // was not the current one.
    EXPECT_EQ(p.end("pb_4"), PartPlayback::Ending{std::nullopt});
    EXPECT_FALSE(p.playingURI);
    EXPECT_EQ(p.queue, PlayQueue());
    // Taking the flag clears it, so reattaching happens once for a run.
    EXPECT_TRUE(p.takeReattach());
    EXPECT_FALSE(p.takeReattach());

    // A failed start forgets what was shown and the queue, not the owned playback.
    p.queue.start(playbackGroup("r", {1, 2}));
    p.playing("corv://recordings/r/1", row, 1);
    p.failed();
    EXPECT_FALSE(p.playingURI || p.playingRowStart || p.playingOver);
    EXPECT_EQ(p.queue, PlayQueue());
}

// Generated protobuf messages have no operator==, so the row start has to be compared by its
// contents. A set and an unset one differ, and so do two with different sample indexes.
TEST(PartPlaybackTest, EqualityComparesTheRowStart) {
    PartPlayback a, b;
    corvane::v1::SampleTime row;
    row.set_capture_id("cap_a");
    row.set_sample_index(5);
    a.playingRowStart = row;
    EXPECT_NE(a, b);
    b.playingRowStart = row;
    EXPECT_EQ(a, b);
    b.playingRowStart->set_sample_index(6);
    EXPECT_NE(a, b);
}

} // namespace playback_cases
} // namespace
} // namespace corvane::app
