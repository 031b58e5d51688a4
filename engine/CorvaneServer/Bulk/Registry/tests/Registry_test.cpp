// The stream registry: readers, closing, teardown per scope, the unread reaper and the pump's frames.

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "EngineCore/Logging.hpp"
#include "RegistryTestSupport.hpp"

namespace corvane::server {
namespace {

namespace v1 = corvane::v1;
using testing::captureRequest;
using testing::channelRequest;
using testing::errorOf;
using testing::RegistryFixture;
using namespace std::chrono_literals;

// The parse result is dereferenced unchecked, so pass a descriptor that holds a well-formed id, as
// those from subscribe do.
engine::StreamID idOf(const v1::StreamDescriptor& descriptor) {
    return *engine::StreamID::fromString(descriptor.stream_id());
}

// The frames a pump wrote, and how it ended.
struct Pumped {
    std::vector<v1::Frame> frames;
    StreamRegistry::RunEnd end{};
};

// Runs the pump on the calling thread until the stream closes or its reader is cancelled. With no
// cancelled function the second can come only from cancelReader(). One that always returns true
// still lets out the frames already held, which the loss tests use to drain a ring without
// waiting.
Pumped pump(BulkSubscription& subscription, const StreamRegistry::Cancelled& cancelled = {}) {
    Pumped out;
    out.end = StreamRegistry::run(
        subscription,
        [&](const v1::Frame& frame) {
            // The frame is copied, since it arrives by reference and is looked at after the run
            // has ended.
            out.frames.push_back(frame);
            return true;
        },
        cancelled);
    return out;
}

// Opens seven streams of different kinds in a new fixture for each scope, tears that scope down
// and checks which streams closed and what stayed attached to the engines.
TEST(Registry, TeardownClosesWhatEachScopeEnds) {
    // Streams by name: what each scope closes; the rest stay.
    struct Case {
        std::string name;
        std::function<TeardownScope(RegistryFixture&)> scope;
        std::vector<std::string> closed;
        // Taps still on the capture. Two exist before the teardown, for capIQ and chanIQ; the
        // spectra and the audio streams use none.
        std::size_t tapsLeft;
        // Sinks still on the NFM channel. Two exist before the teardown, for audio and chanFFT;
        // rawAudio sits on the other channel.
        std::size_t channelSinksLeft;
    };
    // An engine that is gone from the lookup is not detached from, hence 2 and 2 for the capture.
    // When only the channel goes, its two sinks stay but the tap of chanIQ is on a living capture
    // and is removed, leaving 1. A rate change leaves both engines in place, so the closed audio
    // streams are detached and 0 sinks remain, while the IQ streams keep their 2 taps.
    const std::vector<Case> cases = {
        {"capture",
         [](RegistryFixture& f) { return TeardownScope::capture(f.capture->id()); },
         {"capIQ", "capFFT", "persistence", "chanIQ", "audio", "chanFFT", "rawAudio"},
         2,
         2},
        {"channel",
         [](RegistryFixture& f) { return TeardownScope::channel(f.channel->id()); },
         {"chanIQ", "audio", "chanFFT"},
         1,
         2},
        {"channel audio rate",
         [](RegistryFixture& f) { return TeardownScope::channelAudioRate(f.channel->id()); },
         {"audio", "chanFFT"},
         2,
         0},
        {"capture rate",
         [](RegistryFixture& f) { return TeardownScope::captureRate(f.capture->id()); },
         {"audio", "chanFFT", "rawAudio"},
         2,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegistryFixture f;
        v1::SubscribeRequest persistence = captureRequest(f.capture->id(), v1::PERSISTENCE);
        // The one request here that sets a parameter of its kind; the other six rest on the
        // defaults.
        persistence.mutable_persistence()->set_range_db(50);
        std::map<std::string, engine::StreamID> streams = {
            {"capIQ", idOf(f.registry->subscribe(captureRequest(f.capture->id(), v1::IQ)))},
            {"capFFT", idOf(f.registry->subscribe(captureRequest(f.capture->id(), v1::FFT)))},
            {"persistence", idOf(f.registry->subscribe(persistence))},
            {"chanIQ", idOf(f.registry->subscribe(channelRequest(f.channel->id(), v1::IQ)))},
            {"audio", idOf(f.registry->subscribe(channelRequest(f.channel->id(), v1::AUDIO)))},
            {"chanFFT", idOf(f.registry->subscribe(channelRequest(f.channel->id(), v1::FFT)))},
            {"rawAudio", idOf(f.registry->subscribe(channelRequest(f.rawChannel->id(), v1::AUDIO)))},
        };
        // Taken before the teardown, because beginReading refuses a stream that has closed and its
        // state could not be looked at any more.
        std::map<std::string, std::shared_ptr<BulkSubscription>> held;
        for (const auto& [name, id] : streams) {
            held[name] = f.registry->beginReading(id);
            // Gives the reader's place back, so that the beginReading after the teardown can fail
            // only because the stream is gone.
            f.registry->endReading(id);
        }

        f.tearDown(c.scope(f));

        for (const auto& [name, id] : streams) {
            const bool shouldClose = std::find(c.closed.begin(), c.closed.end(), name) != c.closed.end();
            SCOPED_TRACE(name);
            EXPECT_EQ(held[name]->closed(), shouldClose);
            // The wake has to finish along with the close, or a reader asleep on it would not
            // learn that the stream ended.
            EXPECT_EQ(held[name]->wake().isFinished(), shouldClose);
            const auto error = errorOf([&] { f.registry->beginReading(id); });
            EXPECT_EQ(error.has_value(), shouldClose);
        }
        // For the channel scope, for example, 7 streams less 3 closed leaves 4.
        EXPECT_EQ(f.registry->streams().size(), streams.size() - c.closed.size());
        EXPECT_EQ(f.capture->taps(), c.tapsLeft); // the tap of an IQ stream through a gone channel is removed
        EXPECT_EQ(f.channel->sinks().size(), c.channelSinksLeft);
    }
}

// A capture that goes away while its stream is being set up must fail the subscribe and leave
// nothing listed, although the lookup had already found the engine.
TEST(Registry, CaptureTornDownWhileSubscribeWaitsOnTheLadder) {
    RegistryFixture f;
    f.capture->ladder.hold();
    // launch::async is needed: a deferred task would not start before get(), and awaitWaiting
    // would block forever.
    auto subscribing = std::async(std::launch::async, [&] {
        return errorOf([&] { f.registry->subscribe(captureRequest(f.capture->id(), v1::FFT)); });
    });
    // Makes sure the subscribe is past the lookup and inside the ladder. Without this the teardown
    // could come first, and the lookup itself would find no capture.
    f.capture->ladder.awaitWaiting();
    f.tearDown(TeardownScope::capture(f.capture->id()));
    // Only now can the ladder grant the subscription, so the registry gets a valid grant for a
    // capture that is already gone.
    f.capture->ladder.release();
    const auto error = subscribing.get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), "CAPTURE_NOT_FOUND");
    EXPECT_EQ(error->target(), f.capture->id().string());
    // The failed subscribe must not leave a half-made stream behind.
    EXPECT_TRUE(f.registry->streams().empty());

    // A rate change in the same pause does not abandon the stream.
    RegistryFixture g;
    g.capture->ladder.hold();
    auto kept = std::async(std::launch::async,
                           [&] { return g.registry->subscribe(captureRequest(g.capture->id(), v1::FFT)); });
    g.capture->ladder.awaitWaiting();
    // The capture stays in the lookup here, and a spectrum stream is not among those a rate change
    // closes.
    g.tearDown(TeardownScope::captureRate(g.capture->id()));
    g.capture->ladder.release();
    // Waited for before the list is read: the order of a call's arguments is the compiler's choice.
    const engine::StreamID subscribed = idOf(kept.get());
    EXPECT_EQ(g.registry->streams(), std::vector<engine::StreamID>{subscribed});
}

// Follows one stream through a refused second reader, a cancelled reader and the one after it.
TEST(Registry, OneReaderAtATime) {
    RegistryFixture f;
    const engine::StreamID id = idOf(f.registry->subscribe(captureRequest(f.capture->id(), v1::IQ)));
    const auto reader = f.registry->beginReading(id);
    const auto second = errorOf([&] { f.registry->beginReading(id); });
    ASSERT_TRUE(second);
    EXPECT_EQ(second->code(), "FAILED_PRECONDITION");
    EXPECT_EQ(second->message(), "stream already has a reader");
    EXPECT_EQ(second->target(), id.string());

    // A cancelled reader leaves the stream open; the next one clears the mark.
    reader->cancelReader();
    // No cancelled function is passed, so this end can only come from the mark that cancelReader()
    // set.
    EXPECT_EQ(pump(*reader).end, StreamRegistry::RunEnd::cancelled);
    // A cancelled run does not free the reader's place by itself in this protocol; each
    // beginReading is paired with an endReading.
    f.registry->endReading(id);
    const auto again = f.registry->beginReading(id);
    EXPECT_FALSE(again->readerCancelled());
    bool asked = false;
    // No block was written, so the pump has nothing to send and must turn to the callback, which
    // notes the call and returns true in one expression.
    EXPECT_EQ(pump(*again, [&] { return asked = true; }).end, StreamRegistry::RunEnd::cancelled);
    EXPECT_TRUE(asked);
    f.registry->endReading(id);

    // A newly made id that no subscribe has returned.
    const auto unknown = errorOf([&] { f.registry->beginReading(engine::StreamID()); });
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->code(), "STREAM_NOT_FOUND");
    EXPECT_EQ(unknown->message(), "no such stream");
}

// Both ways of closing a stream must let its reader take the frames already held and then end as
// closed, not as cancelled.
TEST(Registry, UnsubscribeTwiceAndCloseAllEndReadersNormally) {
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "closeAll" : "unsubscribe");
        RegistryFixture f;
        const engine::StreamID id = idOf(f.registry->subscribe(captureRequest(f.capture->id(), v1::IQ)));
        // Not read at all; it shows the difference between the two ways, since unsubscribe leaves
        // it open and closeAll takes it too.
        const engine::StreamID other = idOf(f.registry->subscribe(captureRequest(f.capture->id(), v1::IQ)));
        const auto reader = f.registry->beginReading(id);
        // The pump may run before, during or after the writes and the close; the expected three
        // frames hold for each order.
        auto pumping = std::async(std::launch::async, [&] { return pump(*reader); });
        for (std::uint64_t block = 0; block < 3; ++block)
            f.capture->writeBlock(block * 16384, 16384);
        if (all) {
            f.registry->closeAll();
        } else {
            f.registry->unsubscribe(id);
            const auto twice = errorOf([&] { f.registry->unsubscribe(id); });
            ASSERT_TRUE(twice);
            EXPECT_EQ(twice->code(), "STREAM_NOT_FOUND");
            EXPECT_EQ(twice->target(), id.string());
        }
        // Returns only because the close ends the pump, as no cancelled function was given.
        const Pumped pumped = pumping.get();
        EXPECT_EQ(pumped.end, StreamRegistry::RunEnd::closed);
        ASSERT_EQ(pumped.frames.size(), 3U); // every held frame, then the end
        EXPECT_EQ(pumped.frames.back().seq(), 3U);
        // The stream has already left the registry, so endReading has to accept an id that is no
        // longer listed.
        f.registry->endReading(id);
        EXPECT_TRUE(errorOf([&] { f.registry->beginReading(id); }));
        EXPECT_EQ(f.registry->streams().size(), all ? 0U : 1U);
        EXPECT_EQ(f.capture->taps(), all ? 0U : 1U); // detached
        (void)other;
    }
}

// A ring that dropped the two oldest of ten frames: the first read is seq 3, marked as a gap from the
// previous end (0) under GAP_MARKED only. A later reader goes on from where the last one stopped.
TEST(Registry, PumpMarksLossesAcrossReaders) {
    for (const v1::DeliveryPolicy policy : {v1::GAP_MARKED, v1::LATEST_WINS}) {
        SCOPED_TRACE(policy);
        RegistryFixture f;
        v1::SubscribeRequest request = captureRequest(f.capture->id(), v1::IQ);
        request.set_policy(policy);
        const engine::StreamID id = idOf(f.registry->subscribe(request));
        // Block n carries seq n + 1 and starts at sample n * 16384. The ring holds 8 frames, so
        // seq 1 and 2 are lost and seq 3 starts at 2 * 16384 = 32768.
        for (std::uint64_t block = 0; block < 10; ++block)
            f.capture->writeBlock(block * 16384, 16384, static_cast<float>(block));
        auto reader = f.registry->beginReading(id);
        // Always cancelled, so the pump empties the ring and returns instead of waiting for more
        // blocks.
        const Pumped first = pump(*reader, [] { return true; });
        ASSERT_EQ(first.frames.size(), 8U);
        EXPECT_EQ(first.frames[0].seq(), 3U);
        EXPECT_EQ(first.frames[0].time().sample_index(), 32768U);
        EXPECT_EQ(first.frames[0].time().capture_id(), f.capture->id().string());
        EXPECT_EQ(first.frames[0].stream_id(), id.string());
        EXPECT_EQ(first.frames[0].payload().size(), 16384U * 8);
        // Both policies lose the same frames; under LATEST_WINS only the jump in seq tells of it.
        EXPECT_EQ(first.frames[0].has_gap(), policy == v1::GAP_MARKED);
        if (policy == v1::GAP_MARKED) {
            EXPECT_EQ(first.frames[0].gap().from_sample(), 0U);
            EXPECT_EQ(first.frames[0].gap().to_sample(), 32768U);
        }
        // The loss lies before the first frame, and the rest follow on from each other without a
        // hole.
        for (std::size_t i = 1; i < first.frames.size(); ++i)
            EXPECT_FALSE(first.frames[i].has_gap());
        f.registry->endReading(id);

        // Nobody reads while 9 more blocks come: the new reader sees the loss from the old end.
        for (std::uint64_t block = 10; block < 19; ++block)
            f.capture->writeBlock(block * 16384, 16384);
        // Blocks 10 to 18 are seq 11 to 19, of which the ring keeps 12 to 19. The first reader
        // ended at seq 10, so only seq 11 is lost: samples 163840 up to 180224.
        reader = f.registry->beginReading(id);
        const Pumped second = pump(*reader, [] { return true; });
        ASSERT_EQ(second.frames.size(), 8U);
        EXPECT_EQ(second.frames[0].seq(), 12U);
        EXPECT_EQ(second.frames[0].has_gap(), policy == v1::GAP_MARKED);
        if (policy == v1::GAP_MARKED) {
            EXPECT_EQ(second.frames[0].gap().from_sample(), 10U * 16384);
            EXPECT_EQ(second.frames[0].gap().to_sample(), 11U * 16384);
        }
        f.registry->endReading(id);
    }
}

// Audio differs from IQ in its numbering: a loss is reported as a gap, but seq still starts at 1
// and rises by one.
TEST(Registry, AudioFramesAreNumberedWithoutJumps) {
    RegistryFixture f;
    v1::SubscribeRequest request = channelRequest(f.channel->id(), v1::AUDIO);
    request.set_policy(v1::GAP_MARKED);
    const engine::StreamID id = idOf(f.registry->subscribe(request));
    // Subscribing has attached the stream's sink to the channel; at(0) throws if it did not.
    const auto sink = f.channel->sinks().at(0);
    // 48 kHz audio of a 2.4 Msps capture: 50 capture samples per audio sample. 40,000 samples overflow
    // the 32,768-sample ring, so the first frame reports a loss.
    std::vector<float> audio(40'000, 0.5F);
    sink->write(engine::SampleBuffer{audio.data(), static_cast<std::ptrdiff_t>(audio.size()),
                                     engine::SampleFormat::f32},
                engine::SampleTime{f.capture->id(), 0});
    const auto reader = f.registry->beginReading(id);
    const Pumped pumped = pump(*reader, [] { return true; });
    // A full ring of 32768 samples makes 8 frames of 4096; the test needs just two, one after the
    // loss and one without.
    ASSERT_GE(pumped.frames.size(), 2U);
    for (std::size_t i = 0; i < pumped.frames.size(); ++i)
        EXPECT_EQ(pumped.frames[i].seq(), i + 1);
    EXPECT_TRUE(pumped.frames[0].has_gap());
    EXPECT_EQ(pumped.frames[0].gap().from_sample(), 0U);
    // The gap must run right up to the first frame that is left, both counted in capture samples
    // and not in audio samples.
    EXPECT_EQ(pumped.frames[0].gap().to_sample(), pumped.frames[0].time().sample_index());
    EXPECT_EQ(pumped.frames[0].payload().size(), 4096U * 2); // s16 by default
    EXPECT_FALSE(pumped.frames[1].has_gap());
    f.registry->endReading(id);
}

// A reader that leaves at 0, comes back at 0.5 T and leaves at T keeps the stream until 2 T: only the
// reaper of the last leave may close it.
TEST(Registry, ReaperCountsFromTheLastLeave) {
    // Keeps the last 64 log messages, so the test can check that each reaped stream was logged.
    const auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    const auto log = engine::logger("corvane.bulk");
    log->sinks().push_back(sink);
    // The reaper's message must get past the level to reach the sink.
    log->set_level(spdlog::level::info);
    // With 2 s the reader comes back at 0.5 s and leaves at 1 s. The timers of the subscribe and
    // the first leave fall due at about 2 s and must spare the stream; that of the last leave
    // falls due at about 3 s.
    constexpr std::chrono::milliseconds period = 2s;
    RegistryFixture f(period);
    const auto start = std::chrono::steady_clock::now();
    const engine::StreamID id = idOf(f.registry->subscribe(captureRequest(f.capture->id(), v1::IQ)));
    // Never read, so its time counts from the subscribe and it goes at about 2 s.
    const engine::StreamID unread = idOf(f.registry->subscribe(captureRequest(f.capture->id(), v1::IQ)));
    f.registry->beginReading(id);
    f.registry->endReading(id);
    std::this_thread::sleep_until(start + period / 4);
    f.registry->beginReading(id);
    std::this_thread::sleep_until(start + period / 2);
    f.registry->endReading(id);

    // Past the first reapers (period) and before the last one (1.5 period).
    std::this_thread::sleep_until(start + period * 5 / 4);
    const auto left = f.registry->streams();
    EXPECT_EQ(left, std::vector<engine::StreamID>{id});
    EXPECT_EQ(f.capture->taps(), 1U); // the unread one was detached

    const auto logged = [&](const engine::StreamID& s) {
        // Matched with the id, since the sink holds the messages of both streams.
        const std::vector<std::string> lines = sink->last_formatted();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find("reaping unread bulk stream " + s.string()) != std::string::npos;
        });
    };
    // The reaper may log just after the stream has left the list.
    const auto deadline = start + period * 5;
    // Polls until 10 s at the latest, so a reaper that does not come fails the checks below and
    // does not hang the test.
    while ((!f.registry->streams().empty() || !logged(id)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(f.registry->streams().empty());
    EXPECT_TRUE(logged(id));
    EXPECT_TRUE(logged(unread));
    // A reference, because the sink must leave the logger's own list; the logger is fetched by
    // name and outlives this test.
    auto& sinks = log->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
}

// The timer started by the subscribe still runs out while a reader is there, and must then do
// nothing.
TEST(Registry, ReaperSparesAStreamBeingRead) {
    RegistryFixture f(100ms);
    const engine::StreamID id = idOf(f.registry->subscribe(captureRequest(f.capture->id(), v1::IQ)));
    f.registry->beginReading(id);
    // Waits for the timer itself and not for a fixed time. A pending count of 0 only says that
    // none is waiting; the callback may still be running, hence the short sleep after it.
    while (f.timers->pending() != 0)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(50ms); // a reaper that ran has finished its close
    // endReading is not called, so the reader is still in place when the list is checked.
    EXPECT_EQ(f.registry->streams(), std::vector<engine::StreamID>{id});
}

} // namespace
} // namespace corvane::server
