/*
 * Feeds audio blocks into an AudioFrameSource through its sink and reads them back as frames,
 * checking where each frame lies on the capture's timeline. Positions and counts are in capture
 * samples, so each audio sample spans captureRate / audioRate of them. Blocks go in with the
 * position of their first sample and collect in a ring; next then takes up to 4,096 samples at a
 * time, as 16-bit integers when given true and as floats when given false. Everything runs on one
 * thread, so the wake-up stream is only polled.
 */
#include "CorvaneServer/Bulk/AudioFrameSource.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace corvane::server {
namespace {

using engine::SampleBuffer;
using engine::SampleFormat;
using engine::SampleTime;

// One audio block through the channel's side of the seam: the source's CallbackSink.
void feed(AudioFrameSource& source, std::vector<float> samples, std::uint64_t at) {
    // The buffer merely points into samples, which lives until this call returns, so the source
    // has to copy the audio during write.
    source.sink()->write(
        SampleBuffer{samples.data(), static_cast<std::ptrdiff_t>(samples.size()), SampleFormat::f32},
        SampleTime{engine::CaptureID(), at});
}

// Puts each value together from its low byte and then its high byte, whatever the host's byte
// order: FF 7F gives 32767. An odd last byte would be ignored.
std::vector<std::int16_t> s16Of(const std::vector<std::byte>& payload) {
    std::vector<std::int16_t> values(payload.size() / 2);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(payload[2 * i]) |
                                              static_cast<std::uint16_t>(payload[2 * i + 1]) << 8);
    return values;
}

TEST(AudioFrameSource, PlacesAudioInCaptureSamples) {
    struct Case {
        std::uint64_t captureRate;
        std::uint32_t audioRate;
        std::size_t samples;
        std::uint64_t at;
        std::uint64_t start;
        std::uint64_t count;
    };
    // Count is samples × captureRate / audioRate. 1024 × 50 = 51,200; with rate 0 taken as 1, 10 ×
    // 1000 = 10,000; and 441 × 2,400,000 / 44,100 = 24,000 exactly, although the ratio itself is
    // not whole, so it must not be rounded before multiplying.
    for (const Case c : {Case{2'400'000, 48'000, 1024, 100'000, 100'000, 51'200},
                         Case{1000, 0, 10, 5000, 5000, 10'000}, // rate 0 counts as 1
                         Case{2'400'000, 44'100, 441, 0, 0, 24'000}}) {
        SCOPED_TRACE(c.audioRate);
        AudioFrameSource source(c.captureRate, c.audioRate, engine::AudioTap::audio);
        feed(source, std::vector<float>(c.samples, 0.25f), c.at);
        auto frame = source.next(true);
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->sampleStart, c.start);
        EXPECT_EQ(frame->sampleCount, c.count);
        EXPECT_EQ(frame->payload.size(), 2 * c.samples);
        EXPECT_EQ(frame->droppedSamples, 0u);
        EXPECT_FALSE(source.next(true).has_value());
    }
}

TEST(AudioFrameSource, FramesOfSeveralBlocksFollowEachOther) {
    // Each audio sample spans 50 capture samples at these rates.
    AudioFrameSource source(2'400'000, 48'000, engine::AudioTap::demod);
    EXPECT_EQ(source.sink()->tap(), engine::AudioTap::demod);
    // Three blocks of 2,048 (102,400 capture samples each), read as 4,096 and then 2,048.
    for (std::uint64_t b = 0; b < 3; ++b)
        feed(source, std::vector<float>(2048, 0.0f), 1'000'000 + b * 102'400);
    auto first = source.next(false);
    auto second = source.next(false);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->sampleStart, 1'000'000u);
    // Two blocks are joined in one frame: 4,096 × 50 = 204,800, which puts the next start at
    // 1,204,800.
    EXPECT_EQ(first->sampleCount, 204'800u);
    EXPECT_EQ(first->payload.size(), 4096u * 4);
    EXPECT_EQ(second->sampleStart, 1'204'800u);
    EXPECT_EQ(second->sampleCount, 102'400u);
    EXPECT_FALSE(source.next(false).has_value());
}

TEST(AudioFrameSource, PayloadsInBothFormats) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Covers values beyond full scale on both sides, a half that has to be rounded, and NaN.
    const std::vector<float> samples = {1.5f, -1.5f, 0.5f, nan, -1.0f, 0.0f};
    AudioFrameSource source(48'000, 48'000, engine::AudioTap::audio);
    feed(source, samples, 0);
    feed(source, samples, 6);
    auto s16 = source.next(true);
    ASSERT_TRUE(s16.has_value());
    // Scaled by 32767 and clamped, so -1.5 gives -32767 and never -32768; 0.5 gives 16383.5,
    // rounded to 16384, and NaN becomes silence. The two blocks of six come out as one frame of
    // twelve.
    EXPECT_EQ(s16Of(s16->payload), (std::vector<std::int16_t>{32767, -32767, 16384, 0, -32767, 0, 32767,
                                                              -32767, 16384, 0, -32767, 0}));

    feed(source, samples, 12);
    // The format is chosen at each read, so one source can serve both; the float payload is
    // neither clamped nor cleaned of NaN.
    auto f32 = source.next(false);
    ASSERT_TRUE(f32.has_value());
    ASSERT_EQ(f32->payload.size(), samples.size() * 4);
    // Compared as bytes, because NaN is not equal to itself.
    EXPECT_EQ(std::memcmp(f32->payload.data(), samples.data(), f32->payload.size()), 0);
}

TEST(AudioFrameSource, AFullRingDropsTheTailAndTheNextFrameReportsIt) {
    AudioFrameSource source(96'000, 48'000, engine::AudioTap::audio); // ratio 2
    // 30,000 audio samples cover 60,000 capture samples, so the second block follows on without a
    // gap. The ring holds 32,768.
    feed(source, std::vector<float>(30'000, 0.1f), 0);
    feed(source, std::vector<float>(5'000, 0.1f), 60'000); // 2,768 fit, 2,232 dropped
    std::vector<AudioFrameSource::Frame> frames;
    AudioFrameSource::Frame frame;
    while (source.next(true, frame))
        frames.push_back(frame);
    // A full ring of 32,768 samples is read as eight frames of 4,096.
    ASSERT_EQ(frames.size(), 8u);
    // The loss is given in capture samples, 2 × 2,232 = 4,464, and on the first frame read after
    // it, although the missing audio lies behind the last one.
    EXPECT_EQ(frames[0].droppedSamples, 2u * 2'232);
    EXPECT_EQ(frames[0].sampleStart, 0u);
    for (std::size_t f = 1; f < frames.size(); ++f) {
        EXPECT_EQ(frames[f].droppedSamples, 0u);
        EXPECT_EQ(frames[f].sampleStart, frames[f - 1].sampleStart + frames[f - 1].sampleCount);
    }
    // The last audio ends where what was pushed of the second block ends.
    EXPECT_EQ(frames.back().sampleStart + frames.back().sampleCount, 60'000u + 2u * 2'768);
}

TEST(AudioFrameSource, IgnoresOtherBlocksAndStopsAtClose) {
    AudioFrameSource source(48'000, 48'000, engine::AudioTap::audio);
    std::vector<float> iq(64, 0.5f);
    // 32 complex samples fill the 64 floats. The source takes only f32, so this block is skipped,
    // as is the empty one after it.
    source.sink()->write(SampleBuffer{iq.data(), 32, SampleFormat::cf32}, SampleTime{});
    source.sink()->write(SampleBuffer{iq.data(), 0, SampleFormat::f32}, SampleTime{});
    EXPECT_FALSE(source.next(true).has_value());
    EXPECT_EQ(source.poke().wait(0), WakeStream::Wait::timedOut) << "ignored blocks wake nobody";

    feed(source, std::vector<float>(8, 0.5f), 0);
    EXPECT_EQ(source.poke().wait(0), WakeStream::Wait::poked);
    // From here the sink ignores what is written, so the next feed must neither add audio nor poke
    // the reader.
    source.sink()->close();
    feed(source, std::vector<float>(8, 0.5f), 8);
    source.poke().finish();
    // A pending poke would be reported before the end, so getting finished at once also shows that
    // the block after the close woke nobody.
    EXPECT_EQ(source.poke().wait(1000), WakeStream::Wait::finished);
    // Finishing does not discard audio: what was held can still be read, 8 samples of 2 bytes
    // each.
    auto frame = source.next(true);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->payload.size(), 16u) << "only the block before the close";
}

} // namespace
} // namespace corvane::server
