/*
 * Runs a SubAudibleTask on its own thread against a stub core and checks what it publishes, and
 * when. Test values go into a tap ring, the task analyses a sliding window of 512 values in hops
 * of 128, and results come back through a telemetry hub subscription. Each result carries a
 * capture sample index, worked out from the harness's end counter minus what still waits in the
 * ring. Streams pushed before start() therefore give the same indices on every run, while tests of
 * resets and flushes push step by step and wait in between.
 */
#include "EngineCore/Channels/SubAudibleTask.hpp"

#include "EngineCore/DSP/Tones/DCS.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace corvane::engine {
namespace {

using namespace std::chrono_literals;

constexpr double kTapRate = 1000.0;
// The tap value 1.0 stands for this deviation, so 600 Hz becomes an amplitude of 0.24.
constexpr double kFullScaleHz = 2500.0;

// With from set to the number of values already sent, the sine goes on without a phase jump
// between two pushes.
std::vector<float> tone(double hz, double deviationHz, std::size_t samples, std::size_t from = 0) {
    std::vector<float> out(samples);
    for (std::size_t n = 0; n < samples; ++n)
        out[n] = static_cast<float>(
            deviationHz / kFullScaleHz *
            std::sin(2 * std::numbers::pi * hz * static_cast<double>(n + from) / kTapRate));
    return out;
}

// NRZ at 134.4 bit/s of a repeating DCS word, bit 22 first, 1 as positive deviation.
std::vector<float> dcs(std::uint32_t code, std::size_t samples, double deviationHz) {
    const std::uint32_t word = DCS::encode(code);
    std::vector<float> out(samples);
    for (std::size_t n = 0; n < samples; ++n) {
        // At 1000 values a second a bit lasts about 7.44 values. The bit number is computed afresh
        // from n, so rounding does not add up over a long stream.
        const auto bit = static_cast<std::int64_t>(std::floor(static_cast<double>(n) * 134.4 / kTapRate));
        // The word has 23 bits and repeats without a gap: bit 0 reads position 22, bit 22 reads
        // position 0, and bit 23 starts again at 22.
        const bool one = (word >> (22 - bit % 23)) & 1u;
        out[n] = static_cast<float>((one ? deviationHz : -deviationHz) / kFullScaleHz);
    }
    return out;
}

// A stub core: the tap ring and the two counters the task reads.
struct Harness {
    // perTap is the number of capture samples behind one tap value. It may be fractional.
    explicit Harness(std::int64_t capacity = 1 << 16, double perTap = 1.0)
        : ring(std::make_shared<FloatRing>(capacity)), perTap(perTap) {}

    // The lambdas keep a pointer to this harness, so it must stay where it is and outlive the
    // task.
    void start() {
        SubAudibleTask::Source source{ring,
                                      kTapRate,
                                      kFullScaleHz,
                                      perTap,
                                      [this] { return end.load(); },
                                      [this] { return closes.load(); }};
        task = std::make_unique<SubAudibleTask>(std::move(source), capture, hub, "tone.test");
    }
    // The capture index moves on first, as the DSP thread's block ends before its tap values arrive.
    void push(const std::vector<float>& values) {
        // Counts values the ring will drop as well, since capture time runs on regardless. The
        // product is cut to whole samples at every push.
        end += static_cast<std::uint64_t>(static_cast<double>(values.size()) * perTap);
        ring->push(values);
    }
    // Gives nullopt when nothing arrives in time. The long default only matters on failure; tests
    // that expect silence pass a short one.
    std::optional<ChannelSubAudibleTelemetry> next(std::chrono::milliseconds timeout = 10s) {
        const auto item = subscription.pop(timeout);
        if (!item)
            return std::nullopt;
        return std::get<ChannelSubAudibleTelemetry>(*item);
    }
    // Polls for about ten seconds at most. An empty ring means the values were taken, not that
    // their result is already published.
    bool waitConsumed() {
        for (int i = 0; i < 2000 && ring->available() > 0; ++i)
            std::this_thread::sleep_for(5ms);
        return ring->available() == 0;
    }

    std::shared_ptr<FloatRing> ring;
    double perTap;
    std::atomic<std::uint64_t> end{0};
    std::atomic<std::uint64_t> closes{0};
    CaptureID capture;
    std::shared_ptr<TelemetryHub> hub = std::make_shared<TelemetryHub>();
    // Needs hub to be declared before it, and exists before start(), so the first result cannot be
    // missed.
    ChannelTelemetrySubscription subscription = hub->subscribe();
    // Declared last and so destroyed first: the task is gone before the ring and counters it
    // reads.
    std::unique_ptr<SubAudibleTask> task;
};

TEST(SubAudibleTask, NothingBeforeTheWindowIsFull) {
    Harness h;
    h.start();
    h.push(std::vector<float>(511, 0.0f));
    EXPECT_FALSE(h.next(300ms)) << "511 values are not a window";
    h.push(std::vector<float>(1, 0.0f));
    const auto first = h.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->time.sampleIndex, 512u);
    EXPECT_EQ(first->time.captureID, h.capture);
    EXPECT_EQ(first->result.kind(), SubAudibleKind::none)
        << "the first analysis is published whatever it holds";
    EXPECT_FALSE(first->result.firstSeen);
}

TEST(SubAudibleTask, SteadyToneClaimRepeatsAndIsWithdrawn) {
    Harness h;
    // 6000 values of tone followed by 3000 of silence: long enough for a claim, several repeats
    // and the withdrawal.
    std::vector<float> stream = tone(100.0, 600.0, 6000);
    stream.resize(9000, 0.0f);
    h.push(stream);
    h.start();

    std::optional<ChannelSubAudibleTelemetry> claim;
    std::vector<ChannelSubAudibleTelemetry> repeats;
    std::optional<ChannelSubAudibleTelemetry> withdrawn;
    for (int i = 0; i < 100 && !withdrawn; ++i) {
        const auto item = h.next();
        ASSERT_TRUE(item);
        // The first CTCSS result becomes the claim and later ones its repeats. The cast to void
        // gives both branches of the conditional the same type.
        if (item->result.kind() == SubAudibleKind::ctcss) {
            (claim ? repeats.push_back(*item) : void(claim = item));
        } else if (claim) {
            withdrawn = item;
        }
    }
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->result.standardToneHz, 100.0);
    ASSERT_TRUE(claim->result.firstSeen);
    EXPECT_EQ(*claim->result.firstSeen, claim->time);
    ASSERT_GE(repeats.size(), 2u);
    std::uint64_t previous = claim->time.sampleIndex;
    for (const auto& repeat : repeats) {
        // Results in between are not published while nothing changes, so neighbours lie 1024
        // samples apart.
        EXPECT_EQ(repeat.time.sampleIndex - previous, 8u * 128u) << "a repeat every eighth analysis";
        ASSERT_TRUE(repeat.result.firstSeen);
        EXPECT_EQ(*repeat.result.firstSeen, claim->time);
        previous = repeat.time.sampleIndex;
    }
    ASSERT_TRUE(withdrawn);
    EXPECT_EQ(withdrawn->result.kind(), SubAudibleKind::none);
    EXPECT_FALSE(withdrawn->result.firstSeen);
    EXPECT_GT(withdrawn->time.sampleIndex, previous);
    // Windows end at 512 + 128 * k, so the last one within this limit ends at 6400. It still holds
    // 112 values of tone: the claim must go before the window is all silence.
    EXPECT_LE(withdrawn->time.sampleIndex, 6000u + 512u);
}

TEST(SubAudibleTask, DCSCodes) {
    struct Case {
        std::uint32_t code;
        std::int64_t expected;
        bool withTone;
    };
    // The codes are octal literals, while the expected values are their digits read as decimal:
    // 0023 is 19 as a number but is reported as 23.
    for (const Case c : {Case{0023, 23, false}, Case{0023, 23, true}, Case{0754, 754, false}}) {
        SCOPED_TRACE(c.expected);
        Harness h;
        std::vector<float> stream = dcs(c.code, 6000, 500.0);
        if (c.withTone) {
            // A CTCSS tone beneath the code, strong enough to tempt the tone detector; the DCS
            // lock must still win.
            const auto beside = tone(100.0, 400.0, stream.size());
            for (std::size_t i = 0; i < stream.size(); ++i)
                stream[i] += beside[i];
        }
        h.push(stream);
        h.start();
        std::optional<ChannelSubAudibleTelemetry> claim;
        for (int i = 0; i < 50 && !claim; ++i) {
            const auto item = h.next();
            ASSERT_TRUE(item);
            if (item->result.kind() == SubAudibleKind::dcs)
                claim = item;
        }
        ASSERT_TRUE(claim);
        ASSERT_TRUE(claim->result.dcs);
        EXPECT_EQ(claim->result.dcs->code, c.expected);
        // dcs() sends a 1 as positive deviation, which is the normal polarity.
        EXPECT_FALSE(claim->result.dcs->inverted);
        EXPECT_EQ(claim->result.reason, "DCS lock suppresses the CTCSS claim");
        EXPECT_FALSE(claim->result.detected);
        EXPECT_EQ(claim->result.firstSeen, claim->time);
    }
}

TEST(SubAudibleTask, TimeCountsBackTheBacklogInCaptureSamples) {
    for (const double perTap : {1.0, 240.0, 2.5}) {
        SCOPED_TRACE(perTap);
        Harness h(1 << 16, perTap);
        h.push(std::vector<float>(3000, 0.0f));
        h.start();
        const auto first = h.next();
        ASSERT_TRUE(first);
        const std::uint64_t end = h.end.load();
        // The first window leaves 3000 - 512 = 2488 values waiting. For 2.5 samples per value that
        // gives 7500 - 6220 = 1280, which is 512 * 2.5.
        EXPECT_EQ(first->time.sampleIndex, end - static_cast<std::uint64_t>((3000 - 512) * perTap));
    }
}

// Fills the window with a steady tone until its claim is published and every value is consumed.
void settleOnTone(Harness& h, std::size_t& from) {
    h.push(tone(100.0, 600.0, 512 + 128 * 12));
    from = 512 + 128 * 12;
    for (int i = 0; i < 30; ++i) {
        const auto item = h.next();
        ASSERT_TRUE(item);
        if (item->result.kind() == SubAudibleKind::ctcss)
            break;
    }
    ASSERT_TRUE(h.waitConsumed());
}

TEST(SubAudibleTask, SquelchCloseResetsTheDetectorsWithoutPublishing) {
    Harness h;
    h.start();
    std::size_t from = 0;
    settleOnTone(h, from);
    while (h.next(200ms)) {
    } // repeats of the claim, if any were due
    // Stands for the squelch closing: the task sees the counter change.
    h.closes += 1;
    EXPECT_FALSE(h.next(300ms)) << "a reset alone publishes nothing";
    // One hop is enough for a new result, so the reset clears the detectors but leaves the window
    // full. The tone itself has not changed.
    h.push(tone(100.0, 600.0, 128, from));
    const auto item = h.next();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->result.kind(), SubAudibleKind::none) << "the reset detector settles again";
    EXPECT_EQ(item->time.sampleIndex, h.end.load());
}

TEST(SubAudibleTask, DroppedValuesRestartFromAnEmptyWindow) {
    Harness h(4096);
    h.start();
    std::size_t from = 0;
    settleOnTone(h, from);
    while (h.next(200ms)) {
    }
    // 4196 values exceed even an empty ring of 4096, so the drop does not depend on how fast the
    // task reads.
    h.push(tone(100.0, 600.0, 4096 + 100, from)); // more than fits: the ring drops the rest
    ASSERT_GT(h.ring->dropped(), 0);
    ASSERT_TRUE(h.waitConsumed());
    EXPECT_FALSE(h.next(300ms)) << "what was in the ring is discarded, not analysed";
    // Starting again at from is fine here: the old window is gone, and the 512 values of the new
    // one follow each other in phase.
    h.push(tone(100.0, 600.0, 511, from));
    EXPECT_FALSE(h.next(300ms)) << "the window refills from empty";
    h.push(tone(100.0, 600.0, 1, from + 511));
    const auto item = h.next();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->result.kind(), SubAudibleKind::none);
    // The index includes the dropped values: 2048 + 4196 + 512 = 6756.
    EXPECT_EQ(item->time.sampleIndex, h.end.load());
}

TEST(SubAudibleTask, FlushMidHopRestartsTheHop) {
    Harness h;
    h.start();
    h.push(std::vector<float>(512, 0.0f));
    // Takes the first result out of the way, so that the next one read is the repeat eight
    // analyses later.
    ASSERT_TRUE(h.next());
    h.push(std::vector<float>(100, 0.0f)); // less than a hop: the task waits for more
    h.ring->requestFlush();
    h.push(std::vector<float>(28, 0.0f)); // completes a hop; only the 100 before the request go
    // Without the flush, 100 + 28 values would make a hop and the ring would run empty. Exactly 28
    // left means the flush took place and the hop began again.
    for (int i = 0; i < 2000 && h.ring->available() != 28; ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(h.ring->available(), 28) << "the flush discards only what came before the request";
    // Fills the 28 waiting values up to 1024, exactly eight hops. A hop that still counted the
    // flushed values would publish at another index.
    h.push(std::vector<float>(8 * 128 - 28, 0.0f));
    const auto repeat = h.next();
    ASSERT_TRUE(repeat);
    EXPECT_EQ(repeat->time.sampleIndex, h.end.load()) << "eight whole hops after the flush";
}

TEST(SubAudibleTask, CancelledTaskPublishesNothingMore) {
    Harness h;
    h.start();
    h.task->cancel();
    // Joined before the push, so the thread has ended and cannot pick up values that would
    // otherwise fill several windows.
    h.task->join();
    h.push(std::vector<float>(2048, 0.0f));
    EXPECT_FALSE(h.next(200ms));
}

TEST(SubAudibleTask, ThreadName) {
    const ChannelID id;
    const std::string ulid = id.ulid().string();
    // A ULID has 26 characters, so its last 10 follow the 5 of the prefix. The 15 in total are the
    // most Linux allows in a thread name.
    EXPECT_EQ(SubAudibleTask::threadName(id), "tone." + ulid.substr(16));
    EXPECT_EQ(SubAudibleTask::threadName(id).size(), 15u);
}

} // namespace
} // namespace corvane::engine
