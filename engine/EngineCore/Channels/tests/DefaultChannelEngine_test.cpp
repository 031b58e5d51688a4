/*
 * Drives a DefaultChannelEngine through its public calls and checks what is left afterwards: the
 * stored settings, the core in its slot, the channel state, the sinks and the telemetry stream. A
 * core handle taken from slot() before a call is compared with the one loaded after it, which
 * tells a rebuilt core from a kept one and an empty slot from both. Refused calls go through
 * expectEngineError, and the tests then check that the old settings and core survived. Some tests
 * feed signal blocks straight into the core, so no capture engine is needed.
 */
#include "EngineCore/Channels/DefaultChannelEngine.hpp"

#include "ChannelTestSupport.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Sinks/PCMOnlyAudioSink.hpp"

#include "ExpectEngineError.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stop_token>
#include <system_error>
#include <thread>

namespace corvane::engine {
namespace {

using namespace std::chrono_literals;

// Half this rate, 1'200'000 Hz, is how far a slice may reach on either side of the centre. The
// edge offsets in the tests are worked out from it, so a new rate means new offsets.
constexpr std::uint64_t kCaptureRate = 2'400'000;
constexpr std::uint64_t kCenter = 100'000'000;

// With the defaults the channel sits at 100'100'000 Hz absolute and its slice reaches 6'250 Hz to
// either side.
ChannelConfig nfm(std::int64_t offsetHz = 100'000, std::uint32_t bandwidthHz = 12'500) {
    ChannelConfig config;
    config.offsetHz = offsetHz;
    config.bandwidthHz = bandwidthHz;
    config.mode = DemodMode::nfm;
    return config;
}

// A sink of a chosen tap that records its close; closing may take a while.
class ClosingSink : public AudioSink {
public:
    explicit ClosingSink(AudioTap tap = AudioTap::audio, std::chrono::milliseconds closeTime = 0ms)
        : tap_(tap), closeTime_(closeTime) {}
    SinkID id() const override { return id_; }
    AudioTap tap() const override { return tap_; }
    void write(SampleBuffer, const SampleTime&) noexcept override {}
    void flush() override {}
    void close() override {
        std::this_thread::sleep_for(closeTime_);
        // Counted only after the sleep, so a caller that did not wait for the close to finish
        // would still read the old count.
        closes.fetch_add(1);
    }
    // Atomic, so the test may read it even if close() runs on another thread.
    std::atomic<int> closes{0};

private:
    SinkID id_;
    AudioTap tap_;
    std::chrono::milliseconds closeTime_;
};

// Reports the same tap as a default ClosingSink. What sets it apart is the PCMOnlyAudioSink base,
// which is what the raw IQ rules must react to.
class SystemAudioSink final : public PCMOnlyAudioSink {
public:
    SinkID id() const override { return id_; }
    AudioTap tap() const override { return AudioTap::audio; }
    void write(SampleBuffer, const SampleTime&) noexcept override {}
    void flush() override {}
    void close() override {}

private:
    SinkID id_;
};

// The planning rigor is a static setting, so it is made before the constructor runs and applies
// beyond this one channel. The channel starts active with a core already in its slot, as the tests
// rely on.
std::shared_ptr<DefaultChannelEngine> makeChannel(const ChannelConfig& config = nfm()) {
    FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate);
    return std::make_shared<DefaultChannelEngine>(ChannelID(), CaptureID(), kCaptureRate, kCenter, config);
}

TEST(DefaultChannelEngine, UpdateRules) {
    struct Case {
        const char* name;
        std::function<ChannelConfig(ChannelConfig)> change;
        const char* code; // empty: accepted
        std::string message;
        // True where the error must carry no target at all; otherwise the target must be the
        // channel's id.
        bool emptyTarget = false;
        // Whether the slot must hold the very same core after an accepted update. A bandwidth or
        // offset change needs a new one.
        bool sameCore = false;
    };
    const std::vector<Case> cases = {
        {"squelch only keeps the core",
         [](ChannelConfig c) {
             c.squelchDB = -40;
             return c;
         },
         "", "", false, true},
        {"bandwidth 0",
         [](ChannelConfig c) {
             c.bandwidthHz = 0;
             return c;
         },
         "INVALID_ARGUMENT", "bandwidth 0 Hz must be in 1...2400000"},
        {"slice edge on the capture edge",
         [](ChannelConfig c) {
             // 1'193'750 + 12'500 / 2 = 1'200'000, exactly half the capture rate, so the edge
             // itself still counts as inside.
             c.offsetHz = 1'193'750;
             return c;
         },
         "", ""},
        {"one hertz beyond",
         [](ChannelConfig c) {
             c.offsetHz = 1'193'751;
             return c;
         },
         "OFFSET_OUT_OF_CAPTURE", "offset 1193751 Hz falls outside the capture bandwidth", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto channel = makeChannel();
        const auto core = channel->slot()->load();
        // Taken from the channel rather than from nfm(), so each change starts from what the
        // engine really stored.
        const ChannelConfig before = channel->config();
        const ChannelConfig wanted = c.change(before);
        if (std::string(c.code).empty()) {
            channel->update(wanted);
            EXPECT_EQ(channel->config(), wanted);
            EXPECT_EQ(channel->slot()->load() == core, c.sameCore);
        } else {
            // An empty string here is still a given target: the helper then demands an empty one.
            // Only a left-out argument skips the check.
            testing::expectEngineError([&] { channel->update(wanted); }, c.code, c.message,
                                       c.emptyTarget ? std::string() : channel->id().string());
            // A failed update changes nothing: settings, core, state.
            EXPECT_EQ(channel->config(), before);
            EXPECT_EQ(channel->slot()->load(), core);
        }
        EXPECT_EQ(channel->state(), ChannelState::active);
        channel->close();
    }
}

TEST(DefaultChannelEngine, UpdateWhoseCoreCannotBeBuiltChangesNothing) {
    // An upper-sideband slice lies wholly above its offset: the engine's centred check passes, the
    // channelizer's one-sided check refuses it.
    ChannelConfig usb = nfm(0, 3'000);
    usb.mode = DemodMode::usb;
    auto channel = makeChannel(usb);
    const auto core = channel->slot()->load();
    ChannelConfig edge = usb;
    // Centred, the slice ends at 1'198'500 + 1'500 = 1'200'000 and just fits. One-sided, it ends
    // at 1'198'500 + 3'000 = 1'201'500 and does not.
    edge.offsetHz = 1'198'500;
    testing::expectEngineError([&] { channel->update(edge); }, "OFFSET_OUT_OF_CAPTURE",
                               "offset 1198500 Hz falls outside the capture bandwidth", "");
    EXPECT_EQ(channel->config(), usb);
    EXPECT_EQ(channel->slot()->load(), core);
    EXPECT_EQ(channel->state(), ChannelState::active);
    // The absolute frequency stayed too: a move keeps the channel at the old one.
    channel->captureMoved(kCenter - 10'000);
    EXPECT_EQ(channel->config().offsetHz, 10'000);
    channel->close();
}

// A process at its thread limit: the retuned channel's tone watcher cannot start. The update fails in
// words and the channel keeps its old core, frequency and tone watcher.
TEST(DefaultChannelEngine, UpdateWhoseToneWatcherCannotStartChangesNothing) {
    ChannelConfig watched = nfm();
    // Without this flag the channel has no sub-audible tap to watch, and the failing thread start
    // below would not be reached.
    watched.subAudibleDetect = true;
    auto channel = makeChannel(watched);
    const auto core = channel->slot()->load();
    // Replaced only after makeChannel(), so the first tone watcher starts normally and just the
    // one for the new core fails.
    channel->setThreadStart([](std::function<void(std::stop_token)>) -> std::jthread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    ChannelConfig moved = watched;
    // A new offset forces a new core, and with it a new tone watcher.
    moved.offsetHz = 200'000;
    try {
        channel->update(moved);
        ADD_FAILURE() << "the update went through without a tone watcher";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.code(), "INTERNAL");
        // The message opens with the thread's name, which ends in a part of the channel's random
        // id, so only the fixed start and end are compared.
        EXPECT_TRUE(error.message().starts_with("tone.")) << error.message();
        EXPECT_TRUE(error.message().ends_with(" thread could not start: Resource temporarily unavailable"))
            << error.message();
    }
    EXPECT_EQ(channel->config(), watched);
    EXPECT_EQ(channel->slot()->load(), core);
    EXPECT_EQ(channel->state(), ChannelState::active);

    // An empty function puts the channel's own way of starting threads back. The same update then
    // succeeds, which shows that the failed one left nothing behind to block it.
    channel->setThreadStart({});
    channel->update(moved);
    EXPECT_EQ(channel->config(), moved);
    EXPECT_NE(channel->slot()->load(), core);
    channel->close();
}

TEST(DefaultChannelEngine, SquelchOnlyUpdateKeepsCountingBlocks) {
    auto channel = makeChannel();
    testing::SignalSource source(kCaptureRate, 100'000);
    auto iq = source.block(16384, -30);
    const auto core = channel->slot()->load();
    // Handed to the core directly, in the test's own thread, so the block is counted by the time
    // the update runs.
    core->process(testing::cf32(iq), SampleTime{channel->captureID(), 0});
    ChannelConfig config = channel->config();
    config.squelchDB = -60;
    channel->update(config);
    // The count of one must outlive the update, since a squelch change keeps the core that
    // processed the block.
    EXPECT_EQ(channel->blocksProcessed(), 1u);
    EXPECT_EQ(channel->audioRate(), core->audioRate());
    channel->close();
}

TEST(DefaultChannelEngine, RawIQSinkRules) {
    ChannelConfig raw = nfm();
    raw.mode = DemodMode::rawIQ;

    auto callback = makeChannel();
    // A plain sink on the audio tap does not stand in the way of raw IQ, so this update must pass
    // where the ones in the table below are refused.
    callback->attach(std::make_shared<ClosingSink>(AudioTap::audio));
    callback->update(raw);
    EXPECT_EQ(callback->config().mode, DemodMode::rawIQ);
    // The rules hold in both directions: here the mode is already raw IQ and the sink arrives
    // second; in the table the sink is there first.
    testing::expectEngineError([&] { callback->attach(std::make_shared<SystemAudioSink>()); },
                               "INVALID_ARGUMENT", "system audio requires a demodulated channel",
                               callback->id().string());
    testing::expectEngineError([&] { callback->attach(std::make_shared<ClosingSink>(AudioTap::demod)); },
                               "INVALID_ARGUMENT", "the demod tap requires a demodulated channel");
    callback->close();

    struct Case {
        std::shared_ptr<AudioSink> sink;
        std::string message;
    };
    const std::vector<Case> refusals = {
        {std::make_shared<SystemAudioSink>(),
         "cannot switch to raw IQ while a system audio sink is attached"},
        {std::make_shared<ClosingSink>(AudioTap::demod),
         "cannot switch to raw IQ while a demod tap is attached"},
    };
    for (const Case& c : refusals) {
        auto channel = makeChannel();
        channel->attach(c.sink);
        testing::expectEngineError([&] { channel->update(raw); }, "INVALID_ARGUMENT", c.message,
                                   channel->id().string());
        // The refusal comes before any setting is stored, so the channel still demodulates and its
        // sink stays usable.
        EXPECT_EQ(channel->config().mode, DemodMode::nfm);
        channel->close();
    }
    // Both kinds attached: the system-audio rule is reported first, whatever the order.
    auto both = makeChannel();
    // The demod tap is attached first on purpose: a check that reported the first offending sink
    // in attach order would give the other message.
    both->attach(std::make_shared<ClosingSink>(AudioTap::demod));
    both->attach(std::make_shared<SystemAudioSink>());
    testing::expectEngineError([&] { both->update(raw); }, "INVALID_ARGUMENT",
                               "cannot switch to raw IQ while a system audio sink is attached");
    both->close();
}

TEST(DefaultChannelEngine, CaptureMovesKeepTheAbsoluteFrequency) {
    auto channel = makeChannel();
    const auto first = channel->slot()->load();

    // The channel stays at 100'100'000 Hz while the centre goes to 101'000'000, so the offset
    // becomes -900'000. That is still inside the 1'200'000 Hz half span, but the core has to be
    // rebuilt for it.
    channel->captureMoved(kCenter + 1'000'000);
    EXPECT_EQ(channel->config().offsetHz, -900'000);
    EXPECT_EQ(channel->state(), ChannelState::active);
    const auto moved = channel->slot()->load();
    ASSERT_TRUE(moved);
    EXPECT_NE(moved, first);

    // Now the offset is 100'100'000 - 105'000'000 = -4'900'000, far outside the span. The channel
    // is parked: its slot is emptied, but the settings live on.
    channel->captureMoved(kCenter + 5'000'000);
    EXPECT_EQ(channel->state(), ChannelState::outOfCapture);
    EXPECT_EQ(channel->config().offsetHz, -4'900'000) << "the offset follows even when parked";
    EXPECT_FALSE(channel->slot()->load());
    EXPECT_EQ(channel->blocksProcessed(), 0u);

    // Parked: a bandwidth change keeping the offset is stored without a span check.
    ChannelConfig wider = channel->config();
    wider.bandwidthHz = 25'000;
    channel->update(wider);
    EXPECT_EQ(channel->state(), ChannelState::outOfCapture);
    EXPECT_EQ(channel->config().bandwidthHz, 25'000u);

    channel->captureMoved(kCenter);
    EXPECT_EQ(channel->state(), ChannelState::active);
    EXPECT_EQ(channel->config().offsetHz, 100'000);
    ASSERT_TRUE(channel->slot()->load());
    // The core built on return must use the bandwidth stored while parked, not the one the channel
    // had when it left the span.
    EXPECT_EQ(channel->slot()->load()->config().bandwidthHz, 25'000u);

    // A rate too low for the offset parks it; the old rate brings it back.
    channel->captureRateChanged(200'000);
    EXPECT_EQ(channel->state(), ChannelState::outOfCapture);
    channel->captureRateChanged(kCaptureRate);
    EXPECT_EQ(channel->state(), ChannelState::active);
    EXPECT_EQ(channel->slot()->load()->captureRate(), kCaptureRate);
    channel->close();
}

TEST(DefaultChannelEngine, DetachWaitsForTheSinkToClose) {
    auto channel = makeChannel();
    auto slow = std::make_shared<ClosingSink>(AudioTap::audio, 100ms);
    channel->attach(slow);
    channel->detach(SinkID()); // not attached: returns at once
    EXPECT_EQ(channel->sinks().size(), 1u);
    channel->detach(slow->id());
    // The sink sleeps 100 ms before it counts, so a count of one right after detach() proves that
    // the call waited.
    EXPECT_EQ(slow->closes.load(), 1);
    EXPECT_TRUE(channel->sinks().empty());
    // The running core keeps a sink list of its own, which must drop the sink as well as the
    // channel's list.
    EXPECT_TRUE(channel->slot()->load()->currentSinks().empty());
    channel->close();
}

TEST(DefaultChannelEngine, CloseEndsEverything) {
    auto channel = makeChannel();
    auto sink = std::make_shared<ClosingSink>();
    channel->attach(sink);
    // Taken before any block is processed, so that no reading is missed.
    auto subscription = channel->telemetrySubscription();

    // Records pushed just before close() still reach the subscriber.
    testing::SignalSource source(kCaptureRate, 100'000);
    const auto core = channel->slot()->load();
    std::uint64_t index = 0;
    // 40 blocks of 16'384 samples are 655'360 samples, about 0.27 s at the capture rate, which is
    // enough for at least two readings.
    for (int i = 0; i < 40; ++i) { // a meter reading every tenth of a second
        auto iq = source.block(16384, -30);
        core->process(testing::cf32(iq), SampleTime{channel->captureID(), index});
        index += 16384;
    }
    channel->close();
    EXPECT_EQ(sink->closes.load(), 1);
    EXPECT_FALSE(channel->slot()->load());
    int meters = 0;
    // A zero wait is enough, because close() returns only after the pending records have been
    // handed on. Other kinds of telemetry may be mixed in and are skipped.
    while (const auto item = subscription.pop(0ms))
        meters += std::holds_alternative<ChannelMeterTelemetry>(*item);
    EXPECT_GT(meters, 0);
    // Checked after the loop: a subscription with items still buffered does not count as ended.
    EXPECT_TRUE(subscription.ended());
    EXPECT_TRUE(channel->telemetrySubscription().ended());

    channel->captureMoved(kCenter + 10'000); // the capture engine never does; it still runs nothing
    EXPECT_FALSE(channel->slot()->load());
    channel->close(); // a second close does nothing
    EXPECT_EQ(sink->closes.load(), 1);
    // After close() the channel answers as if it did not exist, although the object and its id can
    // still be used.
    testing::expectEngineError([&] { channel->update(nfm(50'000)); }, "CHANNEL_NOT_FOUND", "no such channel",
                               channel->id().string());
    testing::expectEngineError([&] { channel->attach(std::make_shared<ClosingSink>()); }, "CHANNEL_NOT_FOUND",
                               "no such channel");
}

TEST(DefaultChannelEngine, SubAudibleDetectionOnlyForNarrowFM) {
    ChannelConfig asked = nfm();
    asked.subAudibleDetect = true;
    // AM with the flag set shows that the request alone is not enough: the mode must be narrow FM
    // too. The flag is accepted, but the core gets no tap.
    ChannelConfig am = asked;
    am.mode = DemodMode::am;
    for (const auto& [config, hasTap] :
         {std::pair{asked, true}, std::pair{nfm(), false}, std::pair{am, false}}) {
        auto channel = makeChannel(config);
        EXPECT_EQ(static_cast<bool>(channel->slot()->load()->subAudibleTap()), hasTap);
        channel->close();
    }
}

} // namespace
} // namespace corvane::engine
