/*
 * Drives one engine over a scripted radio and checks the exact radio calls, their order and the
 * state left behind, both on success and after injected failures. The radio records its calls and
 * can be told to fail a named one. The named sinks and taps log their closing along with whether
 * the DSP thread still ran, which turns the shutdown order into a list to compare. Most tests take
 * a new radio and engine from the fixture, bring them to a starting state, clear the recorded
 * calls where needed and then compare the whole list for the step under test.
 */
#include "EngineCore/Capture/DefaultCaptureEngine.hpp"

#include "CaptureTestSupport.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "ScriptedRadio.hpp"

#include "EngineCore/Channels/tests/ExpectEngineError.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace corvane::engine {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedRadio;
using Calls = std::vector<std::string>;

constexpr std::uint64_t kCenter = 100'000'000;
constexpr std::uint64_t kRate = 2'400'000;

ChannelConfig nfm(std::int64_t offsetHz = 100'000) {
    ChannelConfig config;
    config.offsetHz = offsetHz;
    config.bandwidthHz = 12'500;
    return config;
}

// The order in which things closed, and whether the DSP thread still ran then.
struct CloseLog {
    // Guards entries while things close; the tests read entries without it, once stop has
    // returned.
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> entries;
    void add(std::string name, bool dspRunning) {
        std::lock_guard lock(mutex);
        entries.emplace_back(std::move(name), dspRunning);
    }
};

class NamedSink final : public AudioSink {
public:
    NamedSink(std::string name, CloseLog& log, std::function<bool()> running)
        : name_(std::move(name)), log_(log), running_(std::move(running)) {}
    SinkID id() const override { return id_; }
    AudioTap tap() const override { return AudioTap::audio; }
    void write(SampleBuffer, const SampleTime&) noexcept override {}
    void flush() override {}
    // Asks whether the DSP thread runs at the moment of closing, not when the sink was made.
    void close() override { log_.add(name_, running_()); }

private:
    SinkID id_;
    std::string name_;
    CloseLog& log_;
    std::function<bool()> running_;
};

// A tap that records its close and can hold the DSP thread inside write.
class NamedTap final : public CaptureTap {
public:
    // With no log, running may stay empty because close never calls it. With a log it must be set,
    // since calling an empty std::function throws.
    NamedTap(std::string name, CloseLog* log = nullptr, std::function<bool()> running = {})
        : name_(std::move(name)), log_(log), running_(std::move(running)) {}
    StreamID id() const override { return id_; }
    void write(SampleBuffer, const SampleTime&) noexcept override {
        std::unique_lock lock(mutex_);
        // Blocks the calling DSP thread for as long as the gate is shut. A thread held here cannot
        // end, so a test that shuts the gate must open it before the engine is stopped.
        gate_.wait(lock, [&] { return open_; });
        ++writes;
    }
    void close() override {
        ++closes;
        if (log_)
            log_->add(name_, running_());
    }
    // Takes effect at the next write; one that has already passed the wait runs to its end.
    void shut() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        // Notified after the lock is released, so the woken thread does not run straight into a
        // held mutex.
        gate_.notify_all();
    }
    std::atomic<int> writes{0};
    std::atomic<int> closes{0};

private:
    StreamID id_;
    std::string name_;
    CloseLog* log_;
    std::function<bool()> running_;
    std::mutex mutex_;
    std::condition_variable gate_;
    // Starts open, so a tap used only for its name or its close count never holds up the DSP
    // thread.
    bool open_ = true;
};

struct Fixture {
    // The radio's member initializer runs before this body, so the engine is built on an existing
    // radio. The rigor is set first so that plans made for the engine already use it.
    Fixture() {
        FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate);
        engine = std::make_shared<DefaultCaptureEngine>(radio, kCenter, kRate);
    }
    // Also runs after tests that have stopped the engine themselves, so stop has to accept a
    // second call.
    ~Fixture() { engine->stop(); }
    std::function<bool()> running() {
        // Captures the core rather than the fixture, and reads the state each time the callable
        // runs.
        return [core = engine->core()] { return core->isRunning(); };
    }
    std::shared_ptr<ScriptedRadio> radio = std::make_shared<ScriptedRadio>();
    std::shared_ptr<DefaultCaptureEngine> engine;
};

// The calls of one complete start, in order; a successful rebind must give the same list. The
// numbers are kRate and kCenter written out, so they change together.
const Calls kStartCalls = {"open", "setSampleRate 2400000", "tune 100000000", "startStreaming"};

EngineError radioError(const std::string& what) {
    return EngineError::deviceIO(what, "dev_test");
}

// Each row fails one step and lists what may still follow. A failed open is not followed by close,
// as nothing was opened; later failures close the radio. Failing startStreaming still counts one
// thread start, because the DSP thread is started before the radio streams.
TEST(DefaultCaptureEngine, StartScripts) {
    struct Case {
        const char* failing; // nullptr: nothing fails
        Calls expected;
        std::int64_t threadStarts;
    };
    const std::vector<Case> cases = {
        {nullptr, kStartCalls, 1},
        {"open", {"open"}, 0},
        {"tune", {"open", "setSampleRate 2400000", "tune 100000000", "close"}, 0},
        {"startStreaming", {"open", "setSampleRate 2400000", "tune 100000000", "startStreaming", "close"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing ? c.failing : "none");
        Fixture f;
        if (c.failing) {
            f.radio->failOn(c.failing, radioError(c.failing));
            testing::expectEngineError([&] { f.engine->start(); }, "DEVICE_IO", c.failing);
            // Holds for the startStreaming row too, where the DSP thread had started and must have
            // been ended again.
            EXPECT_FALSE(f.engine->core()->isRunning());
        } else {
            f.engine->start();
            f.engine->start(); // started: no radio call
            EXPECT_TRUE(f.radio->streaming());
        }
        EXPECT_EQ(f.radio->calls(), c.expected);
        EXPECT_EQ(f.engine->core()->threadStartCount(), c.threadStarts);
    }
}

// A start for the DSP thread that refuses, as at the process's thread limit, the first `refusals` times.
JThreadStart refusingFirst(int refusals) {
    // Shared through a pointer, so copies of the returned callable count down together.
    auto left = std::make_shared<std::atomic<int>>(refusals);
    return [left](std::function<void(std::stop_token)> body) {
        // fetch_sub returns the value before the subtraction: with 2 refusals the calls see 2 and
        // 1 and throw, and the third sees 0 and starts the thread.
        if (left->fetch_sub(1) > 0)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::jthread(std::move(body));
    };
}

// The part after the colon is the system's text for resource_unavailable_try_again, so this
// expectation depends on the platform's wording.
const std::string kNoDSPThread = "capture DSP thread could not start: Resource temporarily unavailable";

// The DSP thread cannot start: the call fails in words, the radio is closed, and the capture is not
// left marked running, so a later start or rebind starts the thread the capture needs.
TEST(DefaultCaptureEngine, ADSPThreadThatCannotStartLeavesTheCaptureStoppedAndTheRadioClosed) {
    Fixture f;
    const std::string capture = f.engine->id().string();
    // Two refusals: one for start, one for the first rebind. The second rebind then gets its
    // thread.
    f.engine->core()->setThreadStart(refusingFirst(2));
    testing::expectEngineError([&] { f.engine->start(); }, "INTERNAL", kNoDSPThread, capture);
    EXPECT_EQ(f.radio->calls(), (Calls{"open", "setSampleRate 2400000", "tune 100000000", "close"}));
    EXPECT_FALSE(f.engine->core()->isRunning());
    // Refused attempts are not counted, which is why the successful rebind at the end brings this
    // to exactly 1.
    EXPECT_EQ(f.engine->core()->threadStartCount(), 0);

    auto found = std::make_shared<ScriptedRadio>();
    testing::expectEngineError([&] { f.engine->deviceRebound(found); }, "INTERNAL", kNoDSPThread, capture);
    EXPECT_EQ(found->calls(), (Calls{"open", "setSampleRate 2400000", "tune 100000000", "close"}));
    EXPECT_FALSE(f.engine->core()->isRunning()) << "marked running with no DSP thread";

    found->clearCalls();
    f.engine->deviceRebound(found);
    EXPECT_EQ(found->calls(), kStartCalls);
    EXPECT_TRUE(f.engine->core()->isRunning());
    EXPECT_EQ(f.engine->core()->threadStartCount(), 1) << "the rebind streams without a DSP thread";
}

TEST(DefaultCaptureEngine, StopNeverStartedClosesChannelsAndTaps) {
    Fixture f;
    // The log is destroyed before the fixture, whose destructor stops the engine. The test must
    // therefore call stop itself, or the sink and tap would close into a log that is gone.
    CloseLog log;
    auto channel = f.engine->addChannel(nfm());
    channel->attach(std::make_shared<NamedSink>("A", log, f.running()));
    auto tap = std::make_shared<NamedTap>("T", &log, f.running());
    f.engine->addTap(tap);
    f.engine->stop();
    // The radio was never opened, so stop must not even close it.
    EXPECT_TRUE(f.radio->calls().empty());
    // One entry for the sink and one for the tap: both are closed although no block ever flowed.
    EXPECT_EQ(log.entries.size(), 2u);
    EXPECT_TRUE(f.engine->anchorEvents()->ended());
    EXPECT_TRUE(f.engine->channels().empty());
    EXPECT_EQ(f.engine->channel(channel->id()), nullptr);
}

TEST(DefaultCaptureEngine, StopEndsTheDSPThreadBeforeClosingChannelsThenTaps) {
    Fixture f;
    CloseLog log;
    f.engine->start();
    for (const char* name : {"A", "B"})
        f.engine->addChannel(nfm())->attach(std::make_shared<NamedSink>(name, log, f.running()));
    for (const char* name : {"T1", "T2"})
        f.engine->addTap(std::make_shared<NamedTap>(name, &log, f.running()));
    // Sends real blocks first, so that stop has to end a DSP thread that was in use.
    f.radio->deliverBlocks(4);
    ASSERT_TRUE(f.radio->waitDelivered());
    f.radio->clearCalls();
    f.engine->stop();
    EXPECT_EQ(f.radio->calls(), (Calls{"stopStreaming", "close"}));
    // Channels come before taps, each group in the order added; false in each pair means the DSP
    // thread had already ended.
    const std::vector<std::pair<std::string, bool>> expected = {
        {"A", false}, {"B", false}, {"T1", false}, {"T2", false}};
    EXPECT_EQ(log.entries, expected);
    // Equal only if no block was lost, neither to an overrun nor by being left in the ring at
    // stop.
    EXPECT_EQ(f.engine->stats().blocksProcessed, f.engine->stats().blocksReceived);
    ASSERT_TRUE(f.engine->anchorEvents()->next(0)) << "the start's anchor stays readable";
    EXPECT_TRUE(f.engine->anchorEvents()->ended());
}

TEST(DefaultCaptureEngine, DetachedGuardNamesTheLostRadio) {
    Fixture f;
    f.engine->start();
    // Saved up front, because after the rebind the engine reports the new radio's id.
    const std::string lost = f.radio->descriptor_.id.string();
    f.radio->clearCalls();
    f.engine->deviceLost();
    // Losing the device stops streaming but leaves the handle open; it is closed when another
    // radio is bound.
    EXPECT_EQ(f.radio->calls(), (Calls{"stopStreaming"}));
    EXPECT_TRUE(f.engine->snapshot().detached);
    const std::vector<std::function<void()>> guarded = {
        [&] { f.engine->retune(kCenter + 1000); },
        [&] { f.engine->setSampleRate(1'024'000); },
        [&] { f.engine->setGain("LNA", GainValue::automatic()); },
    };
    for (const auto& call : guarded)
        testing::expectEngineError(call, "DEVICE_DETACHED", "device is disconnected", lost);
    EXPECT_EQ(lost.substr(0, 4), "dev_");

    auto found = std::make_shared<ScriptedRadio>();
    f.engine->deviceRebound(found);
    // This list has not been cleared since deviceLost, so it shows the earlier stop as well as the
    // close.
    EXPECT_EQ(f.radio->calls(), (Calls{"stopStreaming", "close"})) << "the old handle is closed first";
    EXPECT_EQ(found->calls(), kStartCalls);
    EXPECT_EQ(f.engine->deviceID(), found->descriptor_.id);
    EXPECT_FALSE(f.engine->snapshot().detached);
    f.engine->retune(kCenter + 1000);
    EXPECT_EQ(found->calls().back(), "tune 100001000");
}

TEST(DefaultCaptureEngine, RateChanges) {
    {
        SCOPED_TRACE("refused while streaming: restarted at the old rate");
        Fixture f;
        f.engine->start();
        auto channel = f.engine->addChannel(nfm());
        f.radio->clearCalls();
        // Set up after start, so the failure hits the change to 1,024,000 and not the rate call
        // made by start.
        f.radio->failOn("setSampleRate", EngineError::rateUnsupported(1'024'000, "dev_test"));
        testing::expectEngineError([&] { f.engine->setSampleRate(1'024'000); }, "RATE_UNSUPPORTED",
                                   EngineError::rateUnsupported(1'024'000, "").message());
        // The refused rate is not followed by a second setSampleRate or by a reopening: the radio
        // just streams again at the rate it had.
        EXPECT_EQ(f.radio->calls(), (Calls{"stopStreaming", "setSampleRate 1024000", "startStreaming"}));
        EXPECT_EQ(f.engine->snapshot().sampleRate, kRate);
        EXPECT_FALSE(f.engine->snapshot().detached);
        EXPECT_TRUE(f.radio->streaming());
        // The channel's core must match the rate that stayed in force. The cast reaches slot,
        // which the test needs from the concrete channel type.
        EXPECT_EQ(std::static_pointer_cast<DefaultChannelEngine>(channel)->slot()->load()->captureRate(),
                  kRate);
    }
    {
        SCOPED_TRACE("not streaming: only the rate, channels rebuilt");
        Fixture f;
        auto channel = f.engine->addChannel(nfm());
        f.engine->setSampleRate(1'024'000);
        // The radio is told the new rate without being opened or started.
        EXPECT_EQ(f.radio->calls(), (Calls{"setSampleRate 1024000"}));
        EXPECT_EQ(f.engine->core()->sampleRate(), 1'024'000u);
        EXPECT_EQ(std::static_pointer_cast<DefaultChannelEngine>(channel)->slot()->load()->captureRate(),
                  1'024'000u);
    }
}

TEST(DefaultCaptureEngine, FailedRecoveryDetachesWithTheCauseLoggedAndReboundRecovers) {
    // Made before the fixture, so it still captures while the fixture's destructor stops the
    // engine.
    ScopedLogCapture log(spdlog::level::warn);
    Fixture f;
    f.engine->start();
    f.radio->failOn("setSampleRate", EngineError::rateUnsupported(1'024'000, "dev_test"));
    // Set after the first start has streamed, so it strikes the restart that follows the refused
    // rate. With both steps failing, the engine has no working stream to return to and goes
    // detached.
    f.radio->failOn("startStreaming", radioError("usb transfer failed"));
    EXPECT_THROW(f.engine->setSampleRate(1'024'000), EngineError);
    EXPECT_TRUE(f.engine->snapshot().detached);
    EXPECT_EQ(log.count(f.engine->id().string()), 1u);
    EXPECT_EQ(log.count("usb transfer failed"), 1u);

    // The same radio object rebinds: closed first, opened again.
    f.radio->clearCalls();
    // Each injected failure applied to one call only, so the same radio now accepts the whole
    // sequence. The rate is the old 2,400,000, not the refused one.
    f.engine->deviceRebound(f.radio);
    EXPECT_EQ(f.radio->calls(),
              (Calls{"close", "open", "setSampleRate 2400000", "tune 100000000", "startStreaming"}));
    EXPECT_FALSE(f.engine->snapshot().detached);
    EXPECT_TRUE(f.radio->streaming());
}

TEST(DefaultCaptureEngine, FailedReboundClosesTheNewRadio) {
    Fixture f;
    f.engine->start();
    f.engine->deviceLost();
    auto found = std::make_shared<ScriptedRadio>();
    found->failOn("tune", radioError("tune failed"));
    testing::expectEngineError([&] { f.engine->deviceRebound(found); }, "DEVICE_IO", "tune failed");
    EXPECT_EQ(found->calls(), (Calls{"open", "setSampleRate 2400000", "tune 100000000", "close"}));
    EXPECT_TRUE(f.engine->snapshot().detached);
    // The engine already names the new radio although binding it failed and the capture is still
    // detached.
    EXPECT_EQ(f.engine->deviceID(), found->descriptor_.id);

    // A retry binds it; the earlier failure left nothing open.
    found->clearCalls();
    f.engine->deviceRebound(found);
    EXPECT_EQ(found->calls(), kStartCalls);
    EXPECT_FALSE(f.engine->snapshot().detached);
}

TEST(DefaultCaptureEngine, DrainDeadlineSkipsTheChannelResetWithOneWarning) {
    ScopedLogCapture log(spdlog::level::warn);
    Fixture f;
    auto gate = std::make_shared<NamedTap>("gate");
    f.engine->addTap(gate);
    f.engine->addChannel(nfm());
    f.engine->start();
    // Shut before any block is sent, so the DSP thread is caught inside write on the first one.
    gate->shut();
    f.radio->deliverBlocks(2);
    // Waits for the radio only; the DSP thread is still held at the gate, which keeps a block in
    // flight through the rate change.
    ASSERT_TRUE(f.radio->waitDelivered());
    f.engine->setSampleRate(1'024'000); // streaming: stop, drain, rate, restart
    EXPECT_EQ(log.count("channel reset skipped: a block is still in flight after the drain deadline; "
                        "resetting a channel under the DSP thread would race it"),
              1u);
    // Missing the deadline costs only the channel reset; the rate change itself still restarts the
    // stream.
    EXPECT_TRUE(f.radio->streaming());
    // Opened before the fixture stops the engine, which needs the DSP thread to get out of write.
    gate->open();
    EXPECT_TRUE(f.engine->core()->drainPending(10'000));
}

TEST(DefaultCaptureEngine, ChannelsAndTapsTables) {
    Fixture f;
    auto a = f.engine->addChannel(nfm(100'000));
    auto b = f.engine->addChannel(nfm(-200'000));
    EXPECT_EQ(f.engine->channels(), (std::vector<std::shared_ptr<ChannelEngine>>{a, b}));
    // At 2,400,000 samples per second the span reaches 1,200,000 Hz to either side, so 1,300,000
    // is refused and the channel list stays as it was.
    testing::expectEngineError([&] { f.engine->addChannel(nfm(1'300'000)); }, "OFFSET_OUT_OF_CAPTURE",
                               "offset 1300000 Hz falls outside the capture bandwidth");
    EXPECT_EQ(f.engine->channels().size(), 2u);
    f.engine->removeChannel(a->id());
    // Removing an id that is already gone does nothing and does not throw.
    f.engine->removeChannel(a->id());
    EXPECT_EQ(f.engine->channels(), (std::vector<std::shared_ptr<ChannelEngine>>{b}));
    // The caller's pointer keeps the object alive, but a removed channel refuses updates.
    testing::expectEngineError([&] { a->update(nfm(0)); }, "CHANNEL_NOT_FOUND", "no such channel");

    auto tap = std::make_shared<NamedTap>("T");
    f.engine->addTap(tap);
    // Adding the same tap again makes a second entry. One removeTap takes off a single entry and
    // closes the tap once.
    f.engine->addTap(tap);
    EXPECT_EQ(f.engine->core()->currentTaps().size(), 2u);
    f.engine->removeTap(tap->id());
    EXPECT_EQ(f.engine->core()->currentTaps().size(), 1u);
    EXPECT_EQ(tap->closes.load(), 1);

    // A retune that pushes b out of the span parks it and still succeeds.
    f.engine->start();
    // b sits at 99.8 MHz; from a centre of 101.1 MHz that is -1,300,000 Hz, beyond the 1,200,000
    // Hz half span.
    f.engine->retune(kCenter + 1'100'000);
    EXPECT_EQ(b->state(), ChannelState::outOfCapture);
    f.engine->retune(kCenter);
    EXPECT_EQ(b->state(), ChannelState::active);
    // Parking must not lose the channel's frequency: back at the first centre it has its original
    // offset again.
    EXPECT_EQ(b->config().offsetHz, -200'000);
    EXPECT_EQ(f.engine->snapshot().centerHz, kCenter);
}

} // namespace
} // namespace corvane::engine
