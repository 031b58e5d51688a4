/*
 * Drives ChannelDSPCore with deterministic signal blocks and checks what comes out: sink writes,
 * telemetry records and counters. Where exact numbers are needed, reference() runs a second
 * channelizer with the same settings over the same blocks and supplies the expected sample counts
 * and powers. Blocks must be generated and processed in order, since the signal's phase and the
 * filters carry over from one to the next. Most checks drain the telemetry queue after a step, so
 * that the records found belong to that step.
 */
#include "EngineCore/Channels/ChannelDSPCore.hpp"

#include "ChannelTestSupport.hpp"

#include "EngineCore/DSP/Levels/PowerMeter.hpp"
#include "EngineCore/EngineError.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace corvane::engine {
namespace {

using testing::cf32;
using testing::drainRecords;
using testing::ofKind;
using testing::RecordingSink;
using testing::SignalSource;
using Kind = ChannelTelemetryRecord::Kind;

constexpr std::uint64_t kRate = 240'000; // r2 = 48 kHz
// At 240 kHz a block lasts about 68 ms and gives about 3277 channel samples at 48 kHz (16384 / 5 =
// 3276.8), so the output length need not be the same for every block.
constexpr std::int64_t kBlock = 16384;
// One capture ID for all block times here, so that times from different cores can be compared as
// equal.
const CaptureID kCapture;

// A squelch of NAN means off: the channel is then open whatever its power.
ChannelConfig config(DemodMode mode, double squelchDB = NAN, std::uint32_t bandwidthHz = 12500) {
    return ChannelConfig{.offsetHz = 0, .bandwidthHz = bandwidthHz, .mode = mode, .squelchDB = squelchDB};
}

// Far above the default capacity of 64, so that a test can feed many blocks before draining
// without losing its oldest records.
std::shared_ptr<ChannelTelemetryQueue> bigQueue() {
    return std::make_shared<ChannelTelemetryQueue>(4096);
}

// Block times follow each other without a gap: block 3 starts at sample 49152, exactly where block
// 2 ends.
SampleTime blockTime(std::int64_t k) {
    return SampleTime{kCapture, static_cast<std::uint64_t>(k * kBlock)};
}

// Per-block output counts and powers of the same channelizer the core runs: what the core sees.
struct Reference {
    std::vector<std::int64_t> produced;
    // NAN for a block that gave no channel samples; the index matches that of produced.
    std::vector<float> power;
};

// One channelizer takes all the blocks in order, so its filter state carries over as it does
// inside a core. A fresh one per block would repeat the start-up transient and give other powers.
Reference reference(const ChannelConfig& c, std::vector<std::vector<float>>& blocks) {
    Channelizer channelizer(kRate, c.offsetHz, c.bandwidthHz, c.mode, kBlock);
    SampleStorage out(channelizer.maxOutput(), SampleFormat::cf32);
    PowerMeter meter;
    Reference ref;
    for (auto& block : blocks) {
        const std::int64_t n = channelizer.process(cf32(block), out.view());
        ref.produced.push_back(n);
        // Only the first n samples of the reused output buffer belong to this block; the rest may
        // be left from an earlier one.
        ref.power.push_back(n > 0 ? meter.measure(out.view(n)) : NAN);
    }
    return ref;
}

TEST(ChannelDSPCore, BuildsForItsModeAndRate) {
    auto queue = bigQueue();
    ChannelDSPCore nfm(kRate, config(DemodMode::nfm), queue);
    EXPECT_EQ(nfm.audioRate(), 48000u);
    // A tenth of a second, counted in channel samples: 48000 / 10.
    EXPECT_EQ(nfm.meterInterval(), 4800);
    EXPECT_EQ(nfm.captureSamplesPerTapSample(), 0.0);
    EXPECT_EQ(nfm.subAudibleTap(), nullptr);
    // Zero is kept for a transmission that has no owning core, so no core may carry it.
    EXPECT_NE(nfm.generation(), 0u);

    ChannelConfig withTones = config(DemodMode::nfm);
    withTones.subAudibleDetect = true;
    ChannelDSPCore tones(kRate, withTones, queue);
    ASSERT_NE(tones.subAudibleTap(), nullptr);
    // The tap holds four seconds at its own rate.
    EXPECT_EQ(tones.subAudibleTap()->capacity(), static_cast<std::int64_t>(tones.subAudibleRate() * 4));
    EXPECT_DOUBLE_EQ(tones.captureSamplesPerTapSample(), kRate / tones.subAudibleRate());
    // Generations grow with each core built, which tells a successor from its predecessor.
    EXPECT_GT(tones.generation(), nfm.generation());

    // A channel that leaves the capture fails with the channelizer's error and leaves nothing.
    ChannelConfig outside = config(DemodMode::nfm);
    // The channel would reach 119000 + 6250 = 125250 Hz, past the 120000 Hz edge of a 240 kHz
    // capture.
    outside.offsetHz = 119'000;
    try {
        ChannelDSPCore core(kRate, outside, queue);
        FAIL() << "built outside the capture";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.code(), EngineError::Code::offsetOutOfCapture);
    }
}

TEST(ChannelDSPCore, DemodTapSinksOnlyWhereARawOutputExists) {
    struct Case {
        DemodMode mode;
        bool hasDemodSink;
    };
    for (const Case& c : {Case{DemodMode::nfm, true}, Case{DemodMode::rawIQ, false}}) {
        ChannelDSPCore core(kRate, config(c.mode, NAN, 20000), bigQueue());
        auto audio = std::make_shared<RecordingSink>(AudioTap::audio);
        auto demod = std::make_shared<RecordingSink>(AudioTap::demod);
        core.setSinks({audio});
        EXPECT_FALSE(core.hasDemodSink());
        core.setSinks({audio, demod});
        EXPECT_EQ(core.hasDemodSink(), c.hasDemodSink) << text(c.mode);
        // The list is reported as it was set, including a demod sink that a raw-IQ channel does
        // not feed.
        EXPECT_EQ(core.currentSinks().size(), 2u);
    }
}

// A closed squelch gates the audio tap to zeros of the normal length; the demod tap is untouched;
// a raw-IQ channel writes its channel IQ and never feeds demod sinks.
TEST(ChannelDSPCore, ClosedSquelchGatesTheAudioTapOnly) {
    for (DemodMode mode : {DemodMode::nfm, DemodMode::wfm, DemodMode::am, DemodMode::usb, DemodMode::rawIQ}) {
        SCOPED_TRACE(text(mode));
        const std::uint32_t bandwidth = mode == DemodMode::wfm ? 180'000 : 10'000;
        // For usb the carrier lies 3000 Hz above the channel's offset (1500 - -1500). Its 2500 Hz
        // swing keeps it between 500 and 5500 Hz, so it stays on the upper side.
        const std::int64_t offset = mode == DemodMode::usb ? -1500 : 0;
        SignalSource source(kRate, mode == DemodMode::usb ? 1500 : 0);
        std::vector<std::vector<float>> blocks;
        for (int k = 0; k < 6; ++k) {
            // Generated once, before either run: the source moves on with each call, so a second
            // pass would give a different signal.
            blocks.push_back(source.block(kBlock, -20, 1000, 2500, -45));
        }
        // The default initializers give each run its own pair of sinks, and the shared pointers
        // keep the recordings after the run's core is gone.
        struct Run {
            std::shared_ptr<RecordingSink> audio = std::make_shared<RecordingSink>(AudioTap::audio);
            std::shared_ptr<RecordingSink> demod = std::make_shared<RecordingSink>(AudioTap::demod);
        };
        auto run = [&](double squelch) {
            ChannelConfig c = config(mode, squelch, bandwidth);
            c.offsetHz = offset;
            ChannelDSPCore core(kRate, c, bigQueue());
            Run r;
            core.setSinks({r.audio, r.demod});
            for (std::size_t k = 0; k < blocks.size(); ++k) {
                // process gets a writable buffer, so each run works on a copy and leaves the
                // blocks intact for the other run and for the reference.
                std::vector<float> copy = blocks[k];
                core.process(cf32(copy), blockTime(static_cast<std::int64_t>(k)));
            }
            return r;
        };
        const Run open = run(NAN);
        const Run closed = run(10.0); // above any power the signal can have

        ASSERT_EQ(closed.audio->blocks.size(), open.audio->blocks.size());
        ASSERT_FALSE(open.audio->blocks.empty());
        bool openHasSignal = false;
        for (std::size_t k = 0; k < open.audio->blocks.size(); ++k) {
            EXPECT_EQ(closed.audio->blocks[k].size(), open.audio->blocks[k].size());
            EXPECT_TRUE(std::all_of(closed.audio->blocks[k].begin(), closed.audio->blocks[k].end(),
                                    [](float v) { return v == 0.0f; }));
            // One non-zero value in any block is enough; the first output may still be quiet while
            // the filters fill.
            openHasSignal |= std::any_of(open.audio->blocks[k].begin(), open.audio->blocks[k].end(),
                                         [](float v) { return v != 0.0f; });
            EXPECT_EQ(open.audio->formats[k],
                      mode == DemodMode::rawIQ ? SampleFormat::cf32 : SampleFormat::f32);
            EXPECT_EQ(open.audio->times[k], closed.audio->times[k]);
        }
        EXPECT_TRUE(openHasSignal);
        // Compares every demod sample of both runs, so gating that leaked into this tap would
        // show.
        EXPECT_EQ(closed.demod->blocks, open.demod->blocks);
        if (mode == DemodMode::rawIQ) {
            EXPECT_TRUE(open.demod->blocks.empty());
            // The audio tap of a raw-IQ channel carries exactly the channelizer's output.
            ChannelConfig c = config(mode, NAN, bandwidth);
            const Reference ref = reference(c, blocks);
            for (std::size_t k = 0; k < open.audio->blocks.size(); ++k) {
                // The sink stores floats, two for each complex sample: 3277 channel samples would
                // be 6554 floats.
                EXPECT_EQ(static_cast<std::int64_t>(open.audio->blocks[k].size()), 2 * ref.produced[k]);
            }
        } else if (mode == DemodMode::nfm || mode == DemodMode::wfm) {
            // Only nfm and wfm must have written to the demod tap; am and usb are held just to the
            // equality above.
            EXPECT_FALSE(open.demod->blocks.empty());
        }
    }
}

// Threshold -50 dB: -49.9 opens, down to -52 stays open, -52.1 closes. A closing's time minus its
// openSamples is the first sample of the opening block; the peaks are those of the blocks from the
// opening one up to, not including, the closing one.
TEST(ChannelDSPCore, SquelchThresholdAndHysteresis) {
    // The level -51 comes twice to show the hysteresis: at block 3 it follows an open block and
    // stays open, being above -52; at block 7 it follows a closed one and stays closed, being
    // below -50.
    const double levels[] = {-60, -60, -49.9, -51, -52, -52.1, -52.1, -51, -49.9};
    const bool openAfter[] = {false, false, true, true, true, false, false, false, true};
    SignalSource source(kRate);
    std::vector<std::vector<float>> blocks;
    for (double level : levels) {
        blocks.push_back(source.block(kBlock, level));
    }
    const ChannelConfig c = config(DemodMode::nfm, -50);
    const Reference ref = reference(c, blocks);
    for (std::size_t k = 1; k < blocks.size(); ++k) { // block 0 fills the filters
        // The test signal is what it claims, give or take the filters settling after a level step.
        ASSERT_NEAR(ref.power[k], levels[k], 0.08) << "block " << k;
    }

    auto queue = bigQueue();
    ChannelDSPCore core(kRate, c, queue);
    std::vector<ChannelTelemetryRecord> squelch;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        core.process(cf32(blocks[k]), blockTime(static_cast<std::int64_t>(k)));
        const auto records = ofKind(drainRecords(*queue), Kind::squelch);
        // A core starts closed, so block 0 counts as a change only if it opens. With the table
        // above, changes fall on blocks 2, 5 and 8, and any other block must give no squelch
        // record.
        const bool changed = k > 0 ? openAfter[k] != openAfter[k - 1] : openAfter[k];
        ASSERT_EQ(records.size(), changed ? 1u : 0u) << "block " << k;
        if (changed) {
            squelch.push_back(records[0]);
            EXPECT_EQ(records[0].squelchOpen, openAfter[k]);
            EXPECT_EQ(records[0].time, blockTime(static_cast<std::int64_t>(k)));
            // Exact equality holds because the reference filtered and measured the same samples in
            // the same order.
            EXPECT_EQ(records[0].powerDBFS, ref.power[k]);
            EXPECT_TRUE(std::isnan(records[0].snrDB)); // no band floor
        }
    }
    ASSERT_EQ(squelch.size(), 3u);
    // An opening record has no past span to report, so its length is zero and its peaks are NAN.
    EXPECT_EQ(squelch[0].openSamples, 0u);
    EXPECT_TRUE(std::isnan(squelch[0].peakPowerDBFS));
    EXPECT_TRUE(std::isnan(squelch[0].peakSNRDB));

    const ChannelTelemetryRecord& closing = squelch[1];
    // The length is in capture samples, not channel samples: 3 * 16384 = 49152. The closing is
    // timed at block 5, sample 81920, and 81920 - 49152 = 32768 is the start of block 2.
    EXPECT_EQ(closing.openSamples, 3u * kBlock); // blocks 2 to 4
    EXPECT_EQ(closing.time.sampleIndex - closing.openSamples, blockTime(2).sampleIndex);
    EXPECT_EQ(closing.peakPowerDBFS, *std::max_element(ref.power.begin() + 2, ref.power.begin() + 5));
    EXPECT_TRUE(std::isnan(closing.peakSNRDB));
    // The change at block 8 is an opening, so a single closing is counted.
    EXPECT_EQ(core.squelchCloseCount(), 1u);
    EXPECT_EQ(core.blocks(), blocks.size());
    // The end index is one past the last sample processed: 9 * 16384 = 147456.
    EXPECT_EQ(core.sampleIndexEnd(), blocks.size() * kBlock);
}

TEST(ChannelDSPCore, APowerExactlyAtTheThresholdDoesNotOpen) {
    SignalSource source(kRate);
    std::vector<std::vector<float>> blocks;
    for (int k = 0; k < 5; ++k) {
        // A plain carrier without tone or noise, so that once the filters have settled the
        // measured power repeats to the last bit.
        blocks.push_back(source.block(kBlock, -50));
    }
    const Reference ref = reference(config(DemodMode::nfm), blocks);
    ASSERT_EQ(ref.power[3], ref.power[4]); // a steady level measures the same on every block

    auto queue = bigQueue();
    // The threshold is the measured value itself, not the nominal -50, since only that makes block
    // 3 an exact tie.
    ChannelDSPCore core(kRate, config(DemodMode::nfm, ref.power[3]), queue);
    for (std::size_t k = 0; k < 4; ++k) {
        core.process(cf32(blocks[k]), blockTime(static_cast<std::int64_t>(k)));
    }
    EXPECT_TRUE(ofKind(drainRecords(*queue), Kind::squelch).empty());
    // One float step lower is enough: block 4 has the same power as block 3 and now lies above the
    // threshold.
    core.setSquelch(std::nextafter(ref.power[3], -INFINITY)); // seen at the next block
    core.process(cf32(blocks[4]), blockTime(4));
    const auto records = ofKind(drainRecords(*queue), Kind::squelch);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].squelchOpen);
}

TEST(ChannelDSPCore, MeterRecordsEveryTenthOfASecondOfChannelSamples) {
    SignalSource source(kRate);
    std::vector<std::vector<float>> blocks;
    for (int k = 0; k < 40; ++k) {
        blocks.push_back(source.block(kBlock, -30, 1000, 2500, -60));
    }
    const ChannelConfig c = config(DemodMode::nfm);
    const Reference ref = reference(c, blocks);
    auto queue = bigQueue();
    ChannelDSPCore core(kRate, c, queue);
    ASSERT_EQ(core.meterInterval(), 4800);
    std::vector<SampleTime> expected;
    // Carries the remainder into the next interval instead of starting from zero. With about 3277
    // samples a block, the second block reaches 6554 and leaves 1754, the third reaches 5031 and
    // leaves 231, and the fourth, at 3508, gives no record.
    std::int64_t since = 0;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        core.process(cf32(blocks[k]), blockTime(static_cast<std::int64_t>(k)));
        since += ref.produced[k];
        // One subtraction is enough, as a block gives fewer samples than an interval holds. The
        // record carries the time of the block that completed the interval.
        if (ref.produced[k] > 0 && since >= 4800) {
            since -= 4800;
            expected.push_back(blockTime(static_cast<std::int64_t>(k)));
        }
    }
    const auto meters = ofKind(drainRecords(*queue), Kind::meter);
    ASSERT_EQ(meters.size(), expected.size());
    // A check that does not lean on the loop above: 40 blocks last 2.73 s, which is about 27.3
    // intervals, so 26 to 28 records pass.
    EXPECT_NEAR(static_cast<double>(meters.size()), 40.0 * kBlock / kRate * 10, 1.5);
    for (std::size_t i = 0; i < meters.size(); ++i) {
        EXPECT_EQ(meters[i].time, expected[i]);
        EXPECT_TRUE(meters[i].squelchOpen);
        EXPECT_TRUE(std::isnan(meters[i].snrDB));
        // The open length and the peaks belong to squelch closings; a meter record leaves them at
        // zero and NAN.
        EXPECT_EQ(meters[i].openSamples, 0u);
        EXPECT_TRUE(std::isnan(meters[i].peakPowerDBFS));
        if (i > 2) { // past the filters' start
            EXPECT_NEAR(meters[i].powerDBFS, -30, 0.5);
            EXPECT_TRUE(std::isfinite(meters[i].audioDBFS));
            EXPECT_GE(meters[i].audioPeakDBFS, meters[i].audioDBFS);
            // The tone swings the carrier by 2500 Hz around the channel's centre, so the deviation
            // is near 2500 and the mean frequency error near zero.
            EXPECT_NEAR(meters[i].deviationHz, 2500, 400);
            EXPECT_NEAR(meters[i].freqErrorHz, 0, 200);
        }
    }
}

TEST(ChannelDSPCore, ClosedMeterIntervalsShowSilenceAndNoFrequencyError) {
    SignalSource source(kRate);
    auto queue = bigQueue();
    // A threshold of -10 against a signal of -30 keeps the squelch closed throughout.
    ChannelDSPCore core(kRate, config(DemodMode::nfm, -10), queue);
    for (int k = 0; k < 8; ++k) {
        auto block = source.block(kBlock, -30, 1000, 2500, -60);
        core.process(cf32(block), blockTime(k));
    }
    const auto meters = ofKind(drainRecords(*queue), Kind::meter);
    // Eight blocks last 0.55 s, a little over five intervals; asking for four leaves room for the
    // filters' start.
    ASSERT_GE(meters.size(), 4u);
    for (const auto& meter : meters) {
        EXPECT_FALSE(meter.squelchOpen);
        // Gated audio is all zeros, and the level of zero power is minus infinity in dB, not some
        // low finite number.
        EXPECT_EQ(meter.audioDBFS, -INFINITY);
        EXPECT_EQ(meter.audioPeakDBFS, -INFINITY);
        EXPECT_TRUE(std::isnan(meter.freqErrorHz));
    }
}

TEST(ChannelDSPCore, SNRAgainstTheBandFloor) {
    FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate);
    auto floor = std::make_shared<BandFloor>();
    SignalSource source(kRate);
    auto queue = bigQueue();
    ChannelDSPCore core(kRate, config(DemodMode::nfm, -40), queue, kBlock, floor);
    std::vector<ChannelTelemetryRecord> opening;
    float density = NAN;
    for (int k = 0; k < 6 && opening.empty(); ++k) {
        // Three blocks of noise alone give the floor something to measure while the channel stays
        // below -40; the carrier from block 3 on then opens the squelch.
        auto block = source.block(kBlock, k < 3 ? -INFINITY : -30, 0, 0, -60);
        // The floor sees the block before the core does, and density is read in between. The loop
        // ends at the opening, so density still holds the value the core had for that record.
        floor->observe(cf32(block), blockTime(k), kRate);
        density = floor->densityDBFS();
        core.process(cf32(block), blockTime(k));
        opening = ofKind(drainRecords(*queue), Kind::squelch);
    }
    ASSERT_EQ(opening.size(), 1u);
    ASSERT_TRUE(std::isfinite(density));
    // -30 dBFS carrier over noise of -60 dBFS spread across 240 kHz: about 43 dB in 12.5 kHz.
    EXPECT_NEAR(opening[0].snrDB, opening[0].powerDBFS - (10 * std::log10(12500.0f) + density), 1e-3);
    EXPECT_GT(opening[0].snrDB, 30);
}

TEST(ChannelDSPCore, ABlockWithoutChannelSamplesChangesNothing) {
    auto queue = bigQueue();
    ChannelDSPCore core(kRate, config(DemodMode::nfm), queue);
    auto sink = std::make_shared<RecordingSink>();
    core.setSinks({sink});
    std::vector<float> empty;
    core.process(SampleBuffer{empty.data(), 0, SampleFormat::cf32}, blockTime(3));
    EXPECT_EQ(core.blocks(), 0u);
    // Although the empty block was timed at block 3, the end index does not move.
    EXPECT_EQ(core.sampleIndexEnd(), 0u);
    EXPECT_TRUE(sink->blocks.empty());
    EXPECT_TRUE(drainRecords(*queue).empty());
    EXPECT_FALSE(core.transmission()->lastBlockTime().has_value());
    // Building the core is enough to make it the owner; no block has to be processed first.
    EXPECT_EQ(core.transmission()->owner(), core.generation());
}

// A successor over the same transmission closes an announced transmission once, on its first block
// (even one without channel samples), or on a stream restart's reset before that block, timed just
// past the predecessor's last block.
TEST(ChannelDSPCore, ReplacingAnAnnouncedCoreClosesItsTransmissionOnce) {
    struct Case {
        const char* name;
        double squelch;
        // The number of samples handed over in the successor's first block; zero makes that block
        // empty.
        std::int64_t successorFirstBlock;
        std::size_t closings;
        bool resetFirst = false;
    };
    const Case cases[] = {
        {"announced, successor's first block is empty", -50, 0, 1},
        {"announced, successor's first block is full", -50, kBlock, 1},
        {"squelch off: nothing is announced", NAN, kBlock, 0},
        {"announced, successor reset before its first block", -50, kBlock, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignalSource source(kRate);
        auto queue = bigQueue();
        auto first = std::make_shared<ChannelDSPCore>(kRate, config(DemodMode::nfm, c.squelch), queue);
        for (int k = 0; k < 3; ++k) {
            auto block = source.block(kBlock, -30);
            first->process(cf32(block), blockTime(k));
        }
        // Discards the first core's own records, its opening included, so that what is drained
        // later comes from the handover.
        drainRecords(*queue);
        ChannelConfig wider = config(DemodMode::nfm, c.squelch, 15000);
        // Passing on the transmission is what links the two cores; the successor learns from it
        // what was announced and when the last block was.
        auto second =
            std::make_shared<ChannelDSPCore>(kRate, wider, queue, kBlock, nullptr, first->transmission());
        if (c.resetFirst) {
            second->reset();
        }
        auto block = source.block(kBlock, -30);
        second->process(SampleBuffer{block.data(), c.successorFirstBlock, SampleFormat::cf32}, blockTime(3));
        auto closings = ofKind(drainRecords(*queue), Kind::squelch);
        // The successor may open its own squelch on the same block, and that opening is not what
        // is counted here.
        std::erase_if(closings, [](const auto& r) { return r.squelchOpen; });
        ASSERT_EQ(closings.size(), c.closings);
        if (c.closings == 1) {
            EXPECT_EQ(closings[0].time, blockTime(3)); // just past block 2
            // The first core opened on block 0, so the length is 3 * 16384 = 49152 and leads back
            // to sample 0.
            EXPECT_EQ(closings[0].time.sampleIndex - closings[0].openSamples, 0u);
            // No block was measured for this closing, so its power and SNR are NAN, while the peak
            // of the blocks already heard is kept.
            EXPECT_TRUE(std::isnan(closings[0].powerDBFS));
            EXPECT_TRUE(std::isnan(closings[0].snrDB));
            EXPECT_FALSE(std::isnan(closings[0].peakPowerDBFS));
        }
        // The closing made during the handover is not added to the predecessor's count.
        EXPECT_EQ(first->squelchCloseCount(), 0u);
        // A slot left without a core ends the successor's transmission once, then nothing.
        const bool announced = second->transmission()->announced();
        second->transmission()->noCore();
        second->transmission()->noCore();
        // Two noCore calls give at most one closing: the first ends an announced transmission, and
        // the second finds nothing left to end.
        EXPECT_EQ(ofKind(drainRecords(*queue), Kind::squelch).size(), announced ? 1u : 0u);
        EXPECT_EQ(second->transmission()->owner(), 0u);
    }
}

// A squelch that is off counts as open, so a reset reports its end too, unlike the replacement of
// a core in the test above. Without a processed block nothing was open, and there is no time to
// put on a record.
TEST(ChannelDSPCore, ResetReportsAnOpenSquelchAsClosed) {
    struct Case {
        const char* name;
        double squelch;
        double level;
        int blocks;
        std::size_t closings;
    };
    const Case cases[] = {
        {"squelch off after blocks", NAN, -30, 2, 1},
        {"squelch open after blocks", -50, -30, 2, 1},
        {"squelch closed", -50, -70, 2, 0},
        {"before any block", NAN, -30, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignalSource source(kRate);
        auto queue = bigQueue();
        ChannelDSPCore core(kRate, config(DemodMode::nfm, c.squelch), queue);
        for (int k = 0; k < c.blocks; ++k) {
            auto block = source.block(kBlock, c.level);
            core.process(cf32(block), blockTime(k));
        }
        drainRecords(*queue);
        core.reset();
        const auto records = drainRecords(*queue);
        ASSERT_EQ(records.size(), c.closings);
        EXPECT_EQ(core.squelchCloseCount(), c.closings);
        if (c.closings == 1) {
            EXPECT_EQ(records[0].kind, Kind::squelch);
            EXPECT_FALSE(records[0].squelchOpen);
            // Timed just past the last block: after two blocks at sample 32768, with an open
            // length of 32768 that leads back to sample 0.
            EXPECT_EQ(records[0].time, blockTime(c.blocks));
            EXPECT_EQ(records[0].time.sampleIndex - records[0].openSamples, 0u);
            EXPECT_TRUE(std::isnan(records[0].powerDBFS));
        }
        EXPECT_FALSE(core.transmission()->announced());
        EXPECT_FALSE(core.transmission()->lastBlockTime().has_value());
        // The reset clears the transmission's state but not the block counter.
        EXPECT_EQ(core.blocks(), static_cast<std::uint64_t>(c.blocks));
        // A second reset has no block to report.
        core.reset();
        EXPECT_TRUE(drainRecords(*queue).empty());
    }
}

TEST(ChannelDSPCore, SquelchOffOpensOnTheNextBlockAndAHighThresholdCloses) {
    SignalSource source(kRate);
    auto queue = bigQueue();
    ChannelDSPCore core(kRate, config(DemodMode::nfm, -10), queue);
    // Takes one block at -30 and returns just the squelch records it caused; draining also removes
    // any meter records.
    auto feed = [&](int k) {
        auto block = source.block(kBlock, -30);
        core.process(cf32(block), blockTime(k));
        return ofKind(drainRecords(*queue), Kind::squelch);
    };
    EXPECT_TRUE(feed(0).empty());
    core.setSquelch(NAN);
    auto opened = feed(1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].squelchOpen);
    // With the threshold at 0, a block at -30 is far below the closing level too, so hysteresis
    // cannot hold the squelch open.
    core.setSquelch(0);
    auto closed = feed(2);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_FALSE(closed[0].squelchOpen);
    // Open for block 1 alone, hence one block's length.
    EXPECT_EQ(closed[0].openSamples, static_cast<std::uint64_t>(kBlock));
}

} // namespace
} // namespace corvane::engine
