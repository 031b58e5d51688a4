// One telemetry call against a fake session: the numbering of losses in every place they happen,
// the channels it follows and lets go, levels and activity, and how the call ends.

#include <cstdint>
#include <memory>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Mapping/RPCError.hpp"
#include "CorvaneServer/Services/tests/TelemetryTestSupport.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server::testing {
namespace {

namespace v1 = corvane::v1;

// Keeps the order of writing, so one comparison checks both the numbers and their order.
std::vector<std::uint64_t> seqsOf(const std::vector<v1::TelemetryMsg>& messages) {
    std::vector<std::uint64_t> seqs;
    for (const auto& msg : messages)
        seqs.push_back(msg.seq());
    return seqs;
}

// A session holding one capture with one channel that no event announced.
struct OneChannel {
    // The session must stay the first member, since the other two are created from it by their
    // initializers. The tests unpack the fixture by reference, so they work on these same objects.
    FakeSession session;
    std::shared_ptr<FakeCapture> capture = session.addCapture();
    std::shared_ptr<FakeChannel> channel = session.addChannel(capture->id(), false);
};

TEST(TelemetryNumbering, EngineDropsShowAsAJumpInSeq) {
    OneChannel fixture;
    auto& [session, capture, channel] = fixture;
    // No detection feed is passed, as meters come from the channel alone.
    CollectingCall call(session, nullptr, subscription({v1::METER}));

    channel->meter(1);
    // Waiting here fixes number 1 to the first meter before anything is lost.
    ASSERT_EQ(call.waitFor(1).size(), 1u);
    channel->engineDropped(3);
    channel->meter(2);
    channel->meter(3);
    const auto written = call.waitFor(3);
    // The three lost records use up 2, 3 and 4, so the next meter is 5 and the one after it 6.
    EXPECT_EQ(seqsOf(written), (std::vector<std::uint64_t>{1, 5, 6}));
    EXPECT_EQ(written[1].meter().channel_id(), channel->id().string());
    // Sample 2 shows that the jump sits on the first message after the loss.
    EXPECT_EQ(written[1].time().sample_index(), 2u);
}

// 100 messages while the writer is stuck: the newest 64 wait, 36 are counted, and the first one
// written afterwards is 37 above the one before.
TEST(TelemetryNumbering, AFullOutputQueueCountsWhatItDrops) {
    OneChannel fixture;
    auto& [session, capture, channel] = fixture;
    CollectingCall call(session, nullptr, subscription({v1::METER}));

    call.hold();
    channel->meter(0);
    // The first message must already be with the writer. If it were still in the queue, it would
    // take one of the 64 places and change the count of drops.
    ASSERT_TRUE(call.waitBlocked());
    for (std::uint64_t i = 1; i <= 100; ++i)
        channel->meter(i);
    TelemetryOutput& output = call.call().output();
    // The merge thread moves messages across in its own time, so the count is awaited and not read
    // once.
    ASSERT_TRUE(eventually([&] { return output.dropped() == 36; }));
    EXPECT_EQ(output.size(), TelemetryOutput::capacity);
    call.release();

    // The one message that was stuck in the writer and the 64 that waited make 65.
    const auto written = call.waitFor(65);
    ASSERT_EQ(written.size(), 65u);
    EXPECT_EQ(written[0].seq(), 1u);
    // Number 1 went out, 36 numbers were lost, and so the next one is 1 + 36 + 1 = 38.
    EXPECT_EQ(written[1].seq(), 38u);
    EXPECT_EQ(written[1].time().sample_index(), 37u); // the oldest kept
    // The whole loss is told in one jump, and after it the numbers run on without gaps.
    for (std::size_t i = 2; i < written.size(); ++i)
        EXPECT_EQ(written[i].seq(), written[i - 1].seq() + 1);
}

TEST(TelemetryNumbering, ALossBeforeASkippedKindGoesWithTheNextMessage) {
    OneChannel fixture;
    auto& [session, capture, channel] = fixture;
    CollectingCall call(session, nullptr, subscription({v1::METER}));

    channel->meter(1);
    ASSERT_EQ(call.waitFor(1).size(), 1u);
    channel->engineDropped(2);
    channel->squelch(2, true); // not wanted: the two lost records wait for the next meter
    channel->meter(3);
    const auto written = call.waitFor(2);
    // The two lost records take 2 and 3, so the meter is 4. The unwanted squelch takes no number,
    // or the meter would be 5.
    EXPECT_EQ(seqsOf(written), (std::vector<std::uint64_t>{1, 4}));
    EXPECT_TRUE(written[1].has_meter());
}

TEST(TelemetryNumbering, DetectionGapsComeFromTheFeed) {
    FakeSession session;
    const auto capture = session.addCapture();
    auto feed = std::make_shared<FakeDetectionFeed>();
    CollectingCall call(session, feed, subscription({v1::DETECTION}));

    feed->publish(capture->id(), 10);
    ASSERT_EQ(call.waitFor(1).size(), 1u);
    // The last argument is the number of detections missed just before this one, which take 2 and
    // 3.
    feed->publish(capture->id(), 20, 2);
    const auto written = call.waitFor(2);
    EXPECT_EQ(seqsOf(written), (std::vector<std::uint64_t>{1, 4}));
    EXPECT_EQ(written[1].detection().center_hz(), 100'000'020u);
    // The message's time has to name the capture, because its sample number counts only within
    // that capture.
    EXPECT_EQ(written[1].time().capture_id(), capture->id().string());
    EXPECT_EQ(written[1].time().sample_index(), 20u);
}

// A channel scope never subscribes to detections, and a set of only UNSPECIFIED wants nothing.
TEST(TelemetryFilterTest, ScopesAndTypesDecideWhatIsSubscribed) {
    OneChannel fixture;
    auto& [session, capture, channel] = fixture;
    auto feed = std::make_shared<FakeDetectionFeed>();

    // No types are set, so it is the channel scope alone that keeps the call away from the feed.
    v1::TelemetrySubscription byChannel;
    byChannel.set_channel_id(channel->id().string());
    {
        CollectingCall call(session, feed, byChannel);
        EXPECT_EQ(feed->subscribers(), 0);
        // The one drain is the channel's. A detection subscription would have added another.
        EXPECT_EQ(call.call().merge().drainCount(), 1u);
    }
    {
        // A list holding only the unspecified type is not the same as an empty list, which the
        // call takes as a wish for everything.
        CollectingCall call(session, feed, subscription({v1::TELEMETRY_TYPE_UNSPECIFIED}));
        EXPECT_EQ(feed->subscribers(), 0);
        // One item from each source is offered, so an unwanted kind from any of them would show up
        // in the output.
        channel->meter(1);
        capture->publishLevel(1, 0.5f);
        feed->publish(capture->id(), 1);
        // The pass under way when the count is read may have looked at a source before its item
        // came. Waiting for two more makes sure that one pass began after all three were
        // published.
        const std::uint64_t passes = call.call().merge().passes();
        ASSERT_TRUE(eventually([&] { return call.call().merge().passes() >= passes + 2; }));
        // The call is ended before the output is read, so nothing can be written after the check.
        call.end();
        EXPECT_TRUE(call.written().empty());
    }
}

TEST(TelemetryFilterTest, RefusedScopesNameTheText) {
    FakeSession session;
    const auto capture = session.addCapture();
    // The target is an owned string because two of the cases use ids generated on the spot.
    struct Case {
        v1::TelemetrySubscription request;
        const char* code;
        const char* message;
        std::string target;
    };
    // Each scope is tried with text that is no id and with a well-formed id the session does not
    // have. Both must give the same error, naming the text as it was sent.
    std::vector<Case> cases;
    cases.push_back({{}, engine::EngineError::Code::captureNotFound, "no such capture", "cap_bogus"});
    cases.back().request.set_capture_id("cap_bogus");
    cases.push_back(
        {{}, engine::EngineError::Code::captureNotFound, "no such capture", engine::CaptureID().string()});
    // The generated id is taken back from the case, so the request and the expected target cannot
    // differ.
    cases.back().request.set_capture_id(cases.back().target);
    cases.push_back({{}, engine::EngineError::Code::channelNotFound, "no such channel", "chan_x"});
    cases.back().request.set_channel_id("chan_x");
    cases.push_back(
        {{}, engine::EngineError::Code::channelNotFound, "no such channel", engine::ChannelID().string()});
    cases.back().request.set_channel_id(cases.back().target);
    for (const auto& c : cases) {
        try {
            // The scope is refused in the constructor, so no call object exists and its destructor
            // cannot tidy up.
            TelemetryCall call(session, nullptr, c.request, ClientContext{"cli_a", "cli", "a"});
            ADD_FAILURE() << "accepted " << c.target;
        } catch (const engine::EngineError& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(error.target(), c.target);
        }
        // A refused call must not leave itself counted as an open stream.
        EXPECT_EQ(session.openStreams(), 0);
    }
}

TEST(TelemetryFollow, ACaptureScopeFollowsItsNewChannelsOnly) {
    FakeSession session;
    const auto mine = session.addCapture();
    const auto other = session.addCapture();
    v1::TelemetrySubscription request;
    request.set_capture_id(mine->id().string());
    request.add_types(v1::METER);
    CollectingCall call(session, nullptr, request);

    // The foreign channel is announced first, so once the other one is subscribed the call has
    // already passed this one over.
    const auto foreign = session.addChannel(other->id(), true);
    const auto added = session.addChannel(mine->id(), true);
    session.announceChannel(*added); // a second announcement keeps the one drain
    ASSERT_TRUE(eventually([&] { return added->subscribers() == 1; }));
    // The foreign meter comes first as well, so the first message written would be this one if the
    // scope leaked.
    foreign->meter(5);
    added->meter(7);
    const auto written = call.waitFor(1);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].meter().channel_id(), added->id().string());
    EXPECT_EQ(foreign->subscribers(), 0u);
    EXPECT_EQ(call.call().merge().drainCount(), 1u);
}

TEST(TelemetryFollow, ARemovedChannelEndsQuietlyAndTheCallStays) {
    FakeSession session;
    const auto capture = session.addCapture();
    const auto gone = session.addChannel(capture->id(), false);
    const auto kept = session.addChannel(capture->id(), false);
    CollectingCall call(session, nullptr, subscription({v1::METER}));

    gone->meter(1);
    ASSERT_EQ(call.waitFor(1).size(), 1u);
    gone->close();
    // The call must let go of a closed channel by itself, without being ended.
    ASSERT_TRUE(eventually([&] { return gone->subscribers() == 0; }));
    kept->meter(2);
    const auto written = call.waitFor(2);
    // Number 2 follows 1 directly, so the end of a channel is not counted as a loss.
    EXPECT_EQ(seqsOf(written), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(written[1].meter().channel_id(), kept->id().string());
}

// The merge is held inside a channel look-up while 300 events arrive: the oldest, which announced a
// new channel, is lost from the event queue, and the call lists the session again to find it.
TEST(TelemetryFollow, AChannelWhoseAnnouncementWasLostIsStillDrained) {
    FakeSession session;
    const auto capture = session.addCapture();
    // The gate's state is declared before the call. It is therefore destroyed after the call,
    // whose merge thread may be using it through the lambda.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool entered = false;
    bool open = false;
    CollectingCall call(session, nullptr, subscription({v1::METER}));
    // The baseline is read after the call is made, so its first listing does not count as the
    // later one.
    const int listingsAtStart = session.listings();
    // Installed only once the call exists, so the look-ups made while it starts cannot block.
    session.setChannelGate([&] {
        std::unique_lock lock(gateMutex);
        entered = true;
        gateChanged.notify_all();
        gateChanged.wait(lock, [&] { return open; });
    });
    // This announcement makes the merge look the channel up and so walk into the gate.
    const auto first = session.addChannel(capture->id(), true);
    {
        std::unique_lock lock(gateMutex);
        // From here on the merge takes no events, so what follows piles up in its queue.
        ASSERT_TRUE(gateChanged.wait_for(lock, telemetryTimeout, [&] { return entered; }));
    }
    const auto lost = session.addChannel(capture->id(), true);
    // With the announcement just before them these make 300 events, enough to push that oldest one
    // out.
    for (int i = 0; i < 299; ++i)
        session.emitOther();
    {
        std::lock_guard lock(gateMutex);
        open = true;
        gateChanged.notify_all();
    }
    // With its announcement gone, a fresh listing of the session is the only way left to find this
    // channel.
    ASSERT_TRUE(eventually([&] { return lost->subscribers() == 1; }));
    EXPECT_GT(session.listings(), listingsAtStart);
    lost->meter(9);
    const auto written = call.waitFor(1);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].meter().channel_id(), lost->id().string());
    // Listing again also returns the channel already followed, which must not be subscribed a
    // second time.
    EXPECT_EQ(first->subscribers(), 1u);
}

TEST(TelemetryCaptures, LevelsGoOutOncePerGenerationAndActivityEverySecond) {
    FakeSession session;
    const auto capture = session.addCapture();
    // The capture's sample count, which the activity message has to carry as its time.
    capture->setSamples(480'000);
    CollectingCall call(session, nullptr, subscription({v1::CAPTURE_LEVEL, v1::CAPTURE_ACTIVITY}));

    capture->publishLevel(1, 0.0f, 3);
    const auto first = call.waitFor(1);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(first[0].has_capture_level());
    // A peak of 0 has no finite value in decibels, so silence is sent as a floor of -200.
    EXPECT_EQ(first[0].capture_level().peak_dbfs(), -200.0);
    EXPECT_EQ(first[0].capture_level().clipped_samples(), 3u);
    EXPECT_EQ(first[0].time().sample_index(), 1000u);

    // Generation 1 stays put until the activity tick; then generation 2 is new.
    auto written = call.waitFor(2);
    ASSERT_EQ(written.size(), 2u);
    ASSERT_TRUE(written[1].has_activity());
    EXPECT_EQ(written[1].activity().capture_id(), capture->id().string());
    EXPECT_EQ(written[1].activity().snapshot().live_audio_sinks(), 2u);
    EXPECT_EQ(written[1].activity().snapshot().last_interactive_write_ns(), 1234);
    EXPECT_EQ(written[1].time().sample_index(), 480'000u);
    capture->publishLevel(2, 0.5f);
    // More activity may be sent before the new level, so the wait is for a level in last place and
    // not for a fixed number of messages.
    written = call.waitUntil([](const std::vector<v1::TelemetryMsg>& all) {
        return all.size() > 2 && all.back().has_capture_level();
    });
    ASSERT_TRUE(written.back().has_capture_level());
    // A peak of 0.5 is 20 times log10(0.5), about -6.0206 dB.
    EXPECT_NEAR(written.back().capture_level().peak_dbfs(), -6.0206, 1e-3);
    // Checks what lies between the first activity and the final level, leaving out the last
    // message.
    for (std::size_t i = 2; i + 1 < written.size(); ++i)
        EXPECT_TRUE(written[i].has_activity()); // generation 1 was not sent again
}

TEST(TelemetryCaptures, ACaptureAnnouncedLaterIsPolledAndAGoneOneForgotten) {
    FakeSession session;
    CollectingCall call(session, nullptr, subscription({v1::CAPTURE_LEVEL}));
    // Added after the call began, so it is missing from the call's first listing and is found
    // through its announcement.
    const auto gone = session.addCapture();
    gone->publishLevel(1, 0.25f);
    session.announceCapture(*gone);
    auto written = call.waitFor(1);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].capture_level().capture_id(), gone->id().string());

    // Removed before its next level is published, so no poll can find generation 2 while the
    // capture is still in the session.
    session.removeCapture(gone->id());
    gone->publishLevel(2, 0.25f); // no longer the session's: never sent
    const auto later = session.addCapture();
    later->publishLevel(1, 0.5f);
    session.announceCapture(*later);
    written = call.waitFor(2);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1].capture_level().capture_id(), later->id().string());
    // Number 2 shows that the level of the removed capture left no gap behind.
    EXPECT_EQ(written[1].seq(), 2u);
}

TEST(TelemetryEnd, EndingTheCallLetsGoOfEverythingAndANewCallStartsAfresh) {
    OneChannel fixture;
    auto& [session, capture, channel] = fixture;
    auto feed = std::make_shared<FakeDetectionFeed>();
    {
        // An empty subscription takes all kinds, so the call holds the stream, the channel and the
        // feed at once.
        CollectingCall call(session, feed, subscription());
        EXPECT_EQ(session.openStreams(), 1);
        EXPECT_EQ(channel->subscribers(), 1u);
        channel->meter(1);
        // At least one and not exactly one, since this call may also send the capture's own
        // messages.
        ASSERT_GE(call.waitFor(1).size(), 1u);
    }
    EXPECT_EQ(session.openStreams(), 0);
    EXPECT_EQ(channel->subscribers(), 0u);

    // The session and the feed are used again, so anything the first call left behind would show
    // in these counts.
    CollectingCall again(session, feed, subscription({v1::METER}));
    EXPECT_EQ(channel->subscribers(), 1u);
    channel->meter(2);
    const auto written = again.waitFor(1);
    ASSERT_EQ(written.size(), 1u);
    // Numbers belong to a call, not to the channel, so they start again at 1. Sample 2 shows that
    // the old meter is not repeated.
    EXPECT_EQ(written[0].seq(), 1u);
    EXPECT_EQ(written[0].time().sample_index(), 2u);
}

TEST(TelemetryEnd, TheDaemonsStopEndsTheCallAfterWhatWasQueued) {
    OneChannel fixture;
    auto& [session, capture, channel] = fixture;
    CollectingCall call(session, nullptr, subscription({v1::METER}));
    channel->meter(1);
    // The meter is seen before the stop, so what remains to check is how the call ends.
    ASSERT_EQ(call.waitFor(1).size(), 1u);
    // The end of the session's events is how the call learns of the stop. It returns by itself and
    // does not count as failed.
    session.finishEvents();
    EXPECT_TRUE(call.waitReturned());
    EXPECT_FALSE(call.failed());
}

// No thread can start for the merge: the call fails in words and leaves no stream counted open and
// no channel subscribed.
TEST(TelemetryEnd, ACallWhoseMergeCannotStartFailsInWordsAndLeavesNothingOpen) {
    OneChannel fixture;
    auto& [session, capture, channel] = fixture;
    // Throws the error std::jthread gives when the system has no thread to spare, so the failure
    // can be had at will.
    const engine::JThreadStart refuse = [](std::function<void(std::stop_token)>) -> std::jthread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    try {
        TelemetryCall call(session, nullptr, subscription({v1::METER}),
                           ClientContext{"cli_reader", "cli", "reader"}, refuse);
        ADD_FAILURE() << "the call was made without its merge thread";
    } catch (const engine::EngineError& error) {
        EXPECT_EQ(error.code(), "INTERNAL");
        // The system's own text is appended to the message, so the client is told the cause.
        EXPECT_EQ(error.message(), "telemetry thread could not start: Resource temporarily unavailable");
    }
    // The constructor threw, so no destructor ran. It has to undo the stream count and the
    // subscription itself.
    EXPECT_EQ(session.openStreams(), 0);
    EXPECT_EQ(channel->subscribers(), 0u);
}

TEST(TelemetryEnd, AFailedWriteFailsTheCall) {
    OneChannel fixture;
    auto& [session, capture, channel] = fixture;
    CollectingCall call(session, nullptr, subscription({v1::METER}));
    // Set before the meter is sent, so the very first write is the one that fails.
    call.failWrites();
    channel->meter(1);
    // The test never ends the call. The failed write alone must make it return.
    EXPECT_TRUE(call.waitReturned());
    EXPECT_TRUE(call.failed());
}

} // namespace
} // namespace corvane::server::testing
