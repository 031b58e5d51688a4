/*
 * Checks the sinks and their audio helpers with blocks built in memory: counting, callback
 * delivery, silencing, volume clamping, ring rendering and rate conversion. The render tests fill
 * a FloatRing and call renderAudio() directly, taking the place of a stream's callback. The
 * silencing test changes a process-wide flag and has to put it back for whatever runs after it.
 */
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Sinks/AudioRateConverter.hpp"
#include "EngineCore/Sinks/AudioRender.hpp"
#include "EngineCore/Sinks/CallbackSink.hpp"
#include "EngineCore/Sinks/CoreAudioSink.hpp"
#include "EngineCore/Sinks/NullSink.hpp"
#include "EngineCore/Sinks/SilentAudioSink.hpp"
#include "EngineCore/Sinks/SinkFactory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <vector>

namespace corvane::engine {
namespace {

// Hands over the vector's own storage, so the vector has to stay alive and keep its size while a
// sink reads it.
SampleBuffer f32(std::vector<float>& values) {
    return SampleBuffer{values.data(), static_cast<std::ptrdiff_t>(values.size()), SampleFormat::f32};
}

const SampleTime someTime{CaptureID(), 0};

TEST(NullSink, CountsFramesAndWrites) {
    NullSink sink;
    std::vector<float> a(100), b(28);
    sink.write(f32(a), someTime);
    sink.write(f32(b), someTime);
    EXPECT_EQ(sink.framesWritten(), 128u);
    EXPECT_EQ(sink.writes(), 2u);
    EXPECT_EQ(sink.tap(), AudioTap::audio);
}

TEST(CallbackSink, DeliversUntilClosed) {
    std::vector<std::ptrdiff_t> seen;
    CallbackSink sink([&](const SampleBuffer& buffer, const SampleTime&) { seen.push_back(buffer.count); });
    EXPECT_EQ(sink.tap(), AudioTap::audio);
    std::vector<float> block(7);
    sink.write(f32(block), someTime);
    sink.close();
    sink.write(f32(block), someTime);
    // Only the first block of 7 arrives; the write after close() must not reach the callback.
    EXPECT_EQ(seen, std::vector<std::ptrdiff_t>{7});

    CallbackSink demod([](const SampleBuffer&, const SampleTime&) {}, AudioTap::demod);
    EXPECT_EQ(demod.tap(), AudioTap::demod);
}

TEST(SinkFactory, SilencedGivesSilentSinksWhateverTheRate) {
    SinkFactory::setSilenced(true);
    for (std::uint32_t rate : {0u, 1u, 48000u}) {
        // With the switch on, neither the NaN volume, the unknown device nor a rate below 2 may
        // cause an error.
        auto sink =
            SinkFactory::systemAudio(rate, std::numeric_limits<double>::quiet_NaN(), "no such device");
        EXPECT_NE(dynamic_cast<SilentAudioSink*>(sink.get()), nullptr) << rate;
    }
    auto a = SinkFactory::systemAudio(48000, 1.0);
    auto b = SinkFactory::systemAudio(48000, 1.0);
    EXPECT_NE(a->id(), b->id());
    // The flag outlives this test: left set, it would turn later systemAudio() calls in the same
    // process into silent sinks.
    SinkFactory::setSilenced(false);
    EXPECT_FALSE(SinkFactory::isSilenced());
}

TEST(CoreAudioSink, RefusesRatesBelowTwoBeforeTouchingTheDevice) {
    for (std::uint32_t rate : {0u, 1u}) {
        try {
            CoreAudioSink sink(rate, 1.0);
            FAIL() << "built at rate " << rate;
        } catch (const EngineError& error) {
            EXPECT_EQ(error.code(), EngineError::Code::invalidArgument);
            EXPECT_EQ(error.message(), "unsupported audio rate " + std::to_string(rate) + " Hz");
            // The target is empty here, while a stream that fails to start names its sink.
            EXPECT_EQ(error.target(), "");
        }
    }
}

TEST(AudioVolume, ClampsWithNaNSilent) {
    struct Case {
        double volume;
        float plays;
    };
    // NaN gets its own cases because every ordered comparison with it is false, so a clamp made of
    // plain comparisons can let it through.
    const Case cases[] = {{-0.5, 0.0f},
                          {0.0, 0.0f},
                          {0.25, 0.25f},
                          {1.0, 1.0f},
                          {2.0, 1.0f},
                          {std::numeric_limits<double>::quiet_NaN(), 0.0f},
                          {-std::numeric_limits<double>::quiet_NaN(), 0.0f},
                          {std::numeric_limits<double>::infinity(), 1.0f},
                          {-std::numeric_limits<double>::infinity(), 0.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(clampedVolume(c.volume), c.plays) << c.volume;
        // And what the render callback then plays for a full-scale sample.
        FloatRing ring(16);
        std::vector<float> one{1.0f};
        ring.push(one);
        std::atomic<std::uint64_t> underruns{0};
        // No clamped volume can turn the sample 1.0 into -7, so an output slot left unwritten
        // shows up.
        std::vector<float> out(1, -7.0f);
        renderAudio(ring, out, clampedVolume(c.volume), underruns);
        EXPECT_EQ(out[0], c.plays) << c.volume;
    }
}

TEST(AudioRender, ShortBuffersPlayZerosAndCountOneUnderrun) {
    struct Case {
        std::int64_t buffered;
        std::int64_t asked;
        std::uint64_t underruns;
    };
    // With 100 buffered and 512 asked, 100 samples play, 412 zeros follow and the count rises by
    // one, not by 412. With 600 buffered the request is met and 88 samples stay behind.
    const Case cases[] = {{100, 512, 1}, {512, 512, 0}, {600, 512, 0}, {0, 512, 1}};
    for (const Case& c : cases) {
        FloatRing ring(1024);
        std::vector<float> samples(static_cast<std::size_t>(c.buffered));
        // The samples count up from 1, so out[i] must be i + 1 and no real sample can pass for a
        // padding zero.
        std::iota(samples.begin(), samples.end(), 1.0f);
        ring.push(samples);
        std::atomic<std::uint64_t> underruns{0};
        std::vector<float> out(static_cast<std::size_t>(c.asked), -1.0f);
        const std::int64_t played = renderAudio(ring, out, 1.0f, underruns);
        const std::int64_t expected = std::min(c.buffered, c.asked);
        EXPECT_EQ(played, expected);
        for (std::int64_t i = 0; i < c.asked; ++i) {
            const float want = i < expected ? static_cast<float>(i + 1) : 0.0f;
            ASSERT_EQ(out[static_cast<std::size_t>(i)], want) << c.buffered << " at " << i;
        }
        EXPECT_EQ(underruns.load(), c.underruns) << c.buffered;
    }
}

TEST(AudioRender, FlushPlaysOneSilentBuffer) {
    FloatRing ring(2048);
    std::vector<float> samples(1000, 0.5f);
    ring.push(samples);
    ring.requestFlush();
    std::atomic<std::uint64_t> underruns{0};
    std::vector<float> out(512, -1.0f);
    // The ring holds 1000 samples and 512 are asked for, yet none play: the pending flush takes
    // effect in this render, which also counts as an underrun.
    EXPECT_EQ(renderAudio(ring, out, 1.0f, underruns), 0);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(underruns.load(), 1u);
    // What was buffered before the flush is gone; new samples play again.
    ring.push(std::vector<float>(512, 0.25f));
    EXPECT_EQ(renderAudio(ring, out, 1.0f, underruns), 512);
    EXPECT_EQ(out[511], 0.25f);
    // Still 1, because the 512 new samples fill the request exactly and the flush applied to one
    // render only.
    EXPECT_EQ(underruns.load(), 1u);
}

} // namespace
} // namespace corvane::engine

namespace corvane::engine {
namespace {

// A device that refuses the channel's rate plays at its own: the converter keeps pitch and length.
TEST(AudioRateConverter, KeepsTheToneAndTheDuration) {
    struct Case {
        std::uint32_t from, to;
    };
    // Three pairs convert down by a small, uneven ratio; the last goes up sixfold.
    for (const Case& c : {Case{51200, 48000}, Case{48485, 44100}, Case{50000, 48000}, Case{8000, 48000}}) {
        AudioRateConverter converter(c.from, c.to);
        // Four seconds of room at the output rate, so the one second of converted tone fits
        // without anything being popped in between.
        FloatRing ring(4 * c.to);
        std::vector<float> tone(c.from); // one second of 1 kHz, in uneven blocks
        for (std::size_t i = 0; i < tone.size(); ++i) {
            tone[i] =
                0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / c.from));
        }
        std::int64_t pushed = 0;
        for (std::size_t at = 0; at < tone.size();) {
            // Block lengths vary with the position: the first is 5000, the next 5000 + 5000 % 997
            // = 5015, and the last is whatever remains. The converter has to carry its state
            // across these seams, or the tone would break at them.
            const std::size_t n = std::min<std::size_t>(5000 + at % 997, tone.size() - at);
            pushed += converter.convert(std::span<const float>(tone.data() + at, n), ring);
            at += n;
        }
        // libsamplerate holds back its filter's delay.
        EXPECT_NEAR(static_cast<double>(pushed), c.to, 0.02 * c.to) << c.from << " -> " << c.to;
        std::vector<float> out(static_cast<std::size_t>(pushed));
        ring.pop(out);
        int crossings = 0;
        // Counting starts a tenth of a second in, at sample 4801 for 48000 Hz, which leaves the
        // filter's start-up out of the measurement.
        for (std::size_t i = c.to / 10 + 1; i < out.size(); ++i) {
            crossings += (out[i - 1] < 0) != (out[i] < 0);
        }
        const double seconds = static_cast<double>(out.size() - c.to / 10) / c.to;
        // A sine changes sign twice a period, so 0.9 s of 1 kHz gives about 1800 crossings, and
        // 1800 / (2 * 0.9) = 1000 Hz.
        EXPECT_NEAR(crossings / (2 * seconds), 1000.0, 10.0) << c.from << " -> " << c.to;
    }
}

TEST(AudioRateConverter, RefusesRatesLibsamplerateCannotBridge) {
    try {
        // libsamplerate converts by a factor of at most 256 either way, so the constructor has to
        // refuse this pair.
        AudioRateConverter converter(1000, 1'000'000);
        FAIL() << "built for a ratio of 1000";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), "unsupported audio rate 1000");
    }
}

} // namespace
} // namespace corvane::engine
