// The snapshot (what a scope admits, its order, what it shows of changes made while it waits) and the
// orderly stop (teardown events delivered before the streams end, no reap afterwards, playback
// threads stopped and joined).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <google/protobuf/util/message_differencer.h>

#include "CorvaneServer/Mapping/ProtoMapping.hpp"
#include "SessionTestSupport.hpp"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using google::protobuf::util::MessageDifferencer;
using testing::SessionFixture;

// Keeps the order of the list, so comparing the result with an expected vector checks order as
// well as content.
template <class List, class Get> std::vector<std::string> ids(const List& list, Get get) {
    std::vector<std::string> out;
    for (const auto& item : list)
        out.push_back(get(item));
    return out;
}
std::vector<std::string> deviceIDs(const corvane::v1::GetStateResponse& r) {
    return ids(r.devices(), [](const auto& d) { return d.device_id(); });
}
std::vector<std::string> captureIDs(const corvane::v1::GetStateResponse& r) {
    return ids(r.captures(), [](const auto& c) { return c.capture_id(); });
}
std::vector<std::string> channelIDs(const corvane::v1::GetStateResponse& r) {
    return ids(r.channels(), [](const auto& c) { return c.channel_id(); });
}
std::vector<std::string> sinkIDs(const corvane::v1::GetStateResponse& r) {
    return ids(r.sinks(), [](const auto& s) { return s.sink_id(); });
}
// Takes a copy, so callers can compare a list with its own sorted form, which is how the tests
// check for ascending identifiers.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

void installProviders(SessionStore& store) {
    store.setJobsProvider([] {
        std::vector<corvane::v1::Job> jobs(2);
        // The identifiers are out of order on purpose: the snapshot is expected to pass jobs on as
        // the provider gave them, unlike devices, captures, channels and sinks, which it sorts.
        jobs[0].set_job_id("job_b");
        jobs[1].set_job_id("job_a");
        return jobs;
    });
    store.setAIProvider([] {
        corvane::v1::AIState state;
        state.add_credentials()->set_provider("anthropic");
        return state;
    });
    store.setUsageProvider([] {
        std::vector<corvane::v1::UsageLine> lines(1);
        lines[0].set_provider("anthropic");
        return lines;
    });
    store.setConversationsProvider([] {
        std::vector<corvane::v1::Conversation> conversations(1);
        conversations[0].set_conversation_id("conv_a");
        return conversations;
    });
}

TEST(SessionSnapshot, AFreshDaemonShowsItsInfoAndWhatTheProvidersReturn) {
    // The run without providers shows that they are optional: the snapshot then has empty lists
    // and no AI state.
    for (const bool providers : {false, true}) {
        SCOPED_TRACE(providers ? "with providers" : "without providers");
        SessionFixture f;
        if (providers)
            installProviders(*f.store);
        const auto state = f.store->snapshot(EventScopeFilter::daemon());
        // Sizes cannot be negative, so a sum of zero means that each list is empty.
        EXPECT_EQ(state.devices_size() + state.captures_size() + state.channels_size() + state.sinks_size() +
                      state.playbacks_size(),
                  0);
        // Installing the providers must not count as a change either, since this holds in both
        // runs.
        EXPECT_EQ(state.event_seq(), 0u);
        EXPECT_TRUE(MessageDifferencer::Equals(state.daemon(), f.store->info().proto()));
        EXPECT_EQ(state.daemon().version(), "0.2.0");
        EXPECT_EQ(state.has_ai(), providers);
        const std::vector<std::string> jobs =
            providers ? std::vector<std::string>{"job_b", "job_a"} : std::vector<std::string>{};
        EXPECT_EQ(ids(state.jobs(), [](const auto& j) { return j.job_id(); }), jobs);
        EXPECT_EQ(state.usage_size(), providers ? 1 : 0);
        EXPECT_EQ(state.conversations_size(), providers ? 1 : 0);
    }
}

TEST(SessionSnapshot, ListsDevicesInIdentifierOrder) {
    SessionFixture f;
    for (const char* name : {"d", "a", "c", "b"})
        f.attachFileRadio(name);
    const auto listed = f.store->listDevices();
    const auto state = f.store->snapshot(EventScopeFilter::daemon());
    ASSERT_EQ(listed.size(), 4u);
    std::vector<std::string> listedIDs;
    for (const auto& d : listed) {
        listedIDs.push_back(d.id.string());
        EXPECT_EQ(d.driver, "file");
    }
    // Equal to its own sorted copy means ascending by identifier, whatever order the radios were
    // attached in. The snapshot must then give the same sequence.
    EXPECT_EQ(listedIDs, sorted(listedIDs));
    EXPECT_EQ(deviceIDs(state), listedIDs);
    EXPECT_TRUE(MessageDifferencer::Equals(state.devices(0), ProtoMapping::descriptor(listed[0])));
}

// Two captures, each with channels and a sink, and every provider installed.
struct TwoCaptures : SessionFixture {
    TwoCaptures() {
        installProviders(*store);
        const auto by = testing::client();
        for (int i = 0; i < 2; ++i) {
            const auto radio = attachFileRadio("radio" + std::to_string(i));
            captures.push_back(store->createCapture(radio.id, center, 0, by).id);
            // This reference stays valid for the rest of the pass because channels grows only at
            // the start of the next one.
            auto& own = channels.emplace_back();
            for (std::int64_t offset : {10'000, -10'000})
                own.push_back(
                    store->createChannel(captures[i], testing::nfmChannel(offset), by).channel_id());
            // The sink goes on the first channel, the one at +10,000, so sinks[i] belongs to
            // captures[i] and each capture has exactly one.
            const auto channel = *engine::ChannelID::fromString(own[0]);
            sinks.push_back(store->attachSink(channel, testing::systemAudioRequest(), by).sink_id());
        }
    }
    std::vector<engine::CaptureID> captures;
    std::vector<std::vector<std::string>> channels;
    std::vector<std::string> sinks;
};

TEST(SessionSnapshot, ACaptureScopeNarrowsCapturesChannelsAndSinks) {
    TwoCaptures f;
    const auto first = f.store->snapshot(EventScopeFilter::capture(f.captures[0]));
    // Devices are not narrowed by a capture scope: both radios are listed, although only one feeds
    // this capture.
    EXPECT_EQ(first.devices_size(), 2);
    EXPECT_EQ(captureIDs(first), std::vector<std::string>{f.captures[0].string()});
    EXPECT_EQ(channelIDs(first), sorted(f.channels[0]));
    EXPECT_EQ(sinkIDs(first), std::vector<std::string>{f.sinks[0]});
    // The providers are installed in this fixture, so these zeros come from the scope and not from
    // a lack of data.
    EXPECT_EQ(first.jobs_size() + first.playbacks_size() + first.usage_size() + first.conversations_size(),
              0);
    EXPECT_FALSE(first.has_ai());
    EXPECT_EQ(first.daemon().pid(), 4242);

    // A scope naming an unknown capture is no error; it gives the devices and nothing below them.
    const auto unknown = f.store->snapshot(EventScopeFilter::capture(engine::CaptureID()));
    EXPECT_EQ(unknown.devices_size(), 2);
    EXPECT_EQ(unknown.captures_size() + unknown.channels_size() + unknown.sinks_size(), 0);

    const auto all = f.store->snapshot(EventScopeFilter::daemon());
    EXPECT_EQ(captureIDs(all), sorted({f.captures[0].string(), f.captures[1].string()}));
    // Identifiers are sorted across both captures, so channels of one capture need not stand next
    // to each other.
    EXPECT_EQ(channelIDs(all),
              sorted({f.channels[0][0], f.channels[0][1], f.channels[1][0], f.channels[1][1]}));
    EXPECT_EQ(sinkIDs(all), sorted(f.sinks));
    EXPECT_EQ(all.jobs_size(), 2);
    EXPECT_TRUE(all.has_ai());
    EXPECT_EQ(all.captures(0).state(), corvane::v1::CAPTURE_ACTIVE);
}

TEST(SessionSnapshot, ShowsChannelChangesMadeWhileItWaitsButNotNewCaptures) {
    SessionFixture f;
    const auto by = testing::client();
    auto [gatedRadio, gate] = f.attachGatedRadio("gated");
    const auto spare = f.attachFileRadio("spare");
    const auto capture = f.store->createCapture(gatedRadio.id, SessionFixture::center, 0, by).id;
    // Exists when the snapshot starts and is destroyed while it waits, so it must be gone from the
    // channel list.
    const auto doomed = f.store->createChannel(capture, testing::nfmChannel(-10'000), by).channel_id();

    // Runs while the snapshot reads the gated capture's engine: after event_seq was taken and the
    // capture list was made, before the channel list is.
    std::string added;
    engine::CaptureID lateCapture;
    // The callback creates and destroys things in the very store being read, so the snapshot has
    // to let other changes through while it waits on the engine.
    gate->armGainsGate([&] {
        added = f.store->createChannel(capture, testing::nfmChannel(10'000), by).channel_id();
        f.store->destroyChannel(*engine::ChannelID::fromString(doomed), by, false);
        lateCapture = f.store->createCapture(spare.id, SessionFixture::center, 0, by).id;
    });
    const auto state = f.store->snapshot(EventScopeFilter::daemon());
    // Proves that the gate was really hit. If the callback had not run, the checks below would
    // compare against empty identifiers.
    ASSERT_FALSE(added.empty());

    // The channel list reflects the moment after the callback: the added one is in, the destroyed
    // one out. The late capture is missing because captures were listed earlier.
    EXPECT_EQ(channelIDs(state), std::vector<std::string>{added});
    EXPECT_EQ(captureIDs(state), std::vector<std::string>{capture.string()});

    // Following from event_seq brings every change made after it, the listed channel included.
    auto follow = f.store->events(EventScopeFilter::daemon(), state.event_seq());
    std::vector<std::string> seen;
    for (const auto& event : testing::drain(follow)) {
        EXPECT_GT(event->seq(), state.event_seq());
        if (event->has_channel())
            seen.push_back("channel " + event->channel().channel_id() + " " +
                           std::to_string(event->channel().state()));
        if (event->has_capture() && event->capture().capture_id() == lateCapture.string())
            seen.push_back("capture " + event->capture().capture_id());
    }
    // The order matches the calls in the callback. The trailing digit is the numeric channel
    // state, 1 for the new channel and 0 for the destroyed one.
    EXPECT_EQ(seen, (std::vector<std::string>{"channel " + added + " 1", "channel " + doomed + " 0",
                                              "capture " + lateCapture.string()}));
}

TEST(SessionSnapshot, ShutdownDeliversTheTeardownThenEndsEveryStream) {
    SessionFixture f;
    const auto by = testing::client();
    const auto radio = f.attachFileRadio("radio");
    const auto capture = f.store->createCapture(radio.id, SessionFixture::center, 0, by).id;
    const auto channel = f.store->createChannel(capture, testing::nfmChannel(10'000), by).channel_id();
    f.store->createChannel(capture, testing::nfmChannel(-10'000), by);
    f.store->attachSink(*engine::ChannelID::fromString(channel), testing::systemAudioRequest(), by);
    // Arms a grace job, so that the later check for zero pending timers shows shutdown cancelling
    // something.
    f.store->touchUnary(by);

    auto everything = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    auto scoped = f.store->events(EventScopeFilter::capture(capture), std::nullopt);
    f.store->shutdown();

    // Teardown runs from the inside out: the sink, both channels, the capture, and last the
    // device, which is available again. As with an ordinary detach, a capture event comes before
    // the sink's.
    const std::vector<std::string> teardown{
        "capture:CAPTURE_ACTIVE", "sink:0", "channel:0", "channel:0", "capture:0", "device:AVAILABLE"};
    // Both streams expect the same list, so a capture scope lets the device event through too.
    for (auto* stream : {&everything, &scoped}) {
        const auto events = testing::drain(*stream);
        EXPECT_EQ(testing::describeAll(events), teardown);
        for (const auto& event : events)
            EXPECT_EQ(event->caused_by().client_id(), "daemon");
        // Checked after draining: the stream must first hand over the queued teardown events and
        // only then report its end.
        EXPECT_TRUE(stream->ended());
    }
    EXPECT_EQ(f.store->captureEngine(capture), nullptr);
    EXPECT_FALSE(f.store->presence(by.id));
    EXPECT_EQ(f.timers->pending(), 0u);

    // Nothing arms a grace job any more, and a stream opened now ends at once.
    f.store->touchUnary(by);
    f.store->streamOpened(testing::client());
    EXPECT_EQ(f.timers->pending(), 0u);
    EXPECT_FALSE(f.store->presence(by.id));
    // Asks for events from the very start of the sequence, and even so the stream is already
    // ended.
    EXPECT_TRUE(f.store->events(EventScopeFilter::daemon(), 0).ended());
}

TEST(SessionSnapshot, ShutdownStopsAndJoinsPlaybacksWithoutEvents) {
    SessionFixture f;
    std::mutex mutex;
    // Shares ownership of the sinks with the store, so their counters can still be read after
    // shutdown has dropped the playbacks.
    std::vector<std::shared_ptr<testing::CountingSink>> outputs;
    f.store->setPlaybackSink(
        [&](const engine::SinkID& id, std::uint32_t, double, const std::optional<std::string>&) {
            auto sink = std::make_shared<testing::CountingSink>(id);
            std::lock_guard lock(mutex);
            outputs.push_back(sink);
            return sink;
        });
    testing::writeWAV(f.dir / "p1.wav", 8000, 80'000);
    const auto by = testing::client();
    // The same file is played under two resource URIs and gives two separate playbacks, so
    // shutdown has more than one thread to stop.
    for (const char* part : {"1", "2"})
        f.store->startPlayback(f.dir / "p1.wav", std::string("corv://recordings/job_x/") + part, 0.5,
                               std::nullopt, std::nullopt, by);
    ASSERT_EQ(f.store->playbackProtos().size(), 2u);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Waits until both threads have written at least one block. Without this, shutdown could come
    // before any output, and an unchanged count afterwards would prove nothing.
    while (std::chrono::steady_clock::now() < deadline &&
           (outputs[0]->writes() == 0 || outputs[1]->writes() == 0))
        std::this_thread::sleep_for(5ms);

    // Separates the events of starting and playing from those that shutdown causes; the loop at
    // the end looks only at higher numbers.
    const auto seqBefore = f.store->seq();
    f.store->shutdown();

    EXPECT_TRUE(f.store->playbackProtos().empty());
    for (const auto& output : outputs) {
        EXPECT_GT(output->writes(), 0u);
        EXPECT_TRUE(output->closed());
        // Read after shutdown has returned. In the 300 ms that follow, a thread writing every 120
        // ms would add at least two blocks, so an equal count shows that it has stopped.
        const auto written = output->writes();
        std::this_thread::sleep_for(300ms); // a thread still running writes a block every 120 ms
        EXPECT_EQ(output->writes(), written);
    }
    for (const auto& event : f.store->history()) {
        if (event->seq() > seqBefore) { // ticks may come; no final event may
            // State 0 marks a final playback event. Shutdown ends playbacks silently, unlike
            // channels and sinks, which do get theirs.
            EXPECT_FALSE(event->has_playback() && event->playback().state() == 0) << "seq " << event->seq();
        }
    }
}

} // namespace
} // namespace corvane::server
