/*
 * Checks the channelizer from its rate plan up to the samples it delivers. The first tests compare
 * rates, filter lengths, refusal texts and offset limits with fixed tables and process no samples.
 * The later ones send a synthetic complex tone through channelize(), which calls process() block
 * by block and gathers the output with its per-block counts. Level and phase turn per output
 * sample then show whether the wanted channel landed at 0 Hz. A channelizer carries filter history
 * between calls, so these tests look at the later part of a run or call reset() first.
 */
#include "EngineCore/DSP/Mixers/Channelizer.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/SampleStorage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace corvane::engine {
namespace {

// Runs the callable and hands back the EngineError it throws, so a caller can check code, message
// and target together. Without a throw it records a non-fatal failure and returns a placeholder,
// because gtest's fatal assertions work only in functions returning void. An exception of another
// type passes through to the test.
EngineError refusal(const std::function<void()>& build) {
    try {
        build();
    } catch (const EngineError& e) {
        return e;
    }
    ADD_FAILURE() << "no EngineError";
    return EngineError::invalidArgument("none");
}

// The narrow limit in these rows is 0.9 of the second-stage rate: 2048000 / 8 = 256000, 256000 / 5
// = 51200, and 0.9 * 51200 = 46080.
TEST(ChannelPlan, RatesTable) {
    struct Row {
        uint64_t rate;
        int64_t d1;
        double r1;
        int64_t d2;
        double r2, limit;
    };
    // A divider of 1 leaves the rate as it is, so 48000 S/s passes both stages unchanged. 10000000
    // / 41 is not a whole number, which is why the rates are doubles compared within 0.01 Hz.
    const Row rows[] = {
        {2048000, 8, 256000, 5, 51200, 46080}, {2400000, 10, 240000, 5, 48000, 43200},
        {250000, 1, 250000, 5, 50000, 45000},  {100000, 1, 100000, 2, 50000, 45000},
        {48000, 1, 48000, 1, 48000, 43200},    {10000000, 41, 243902.44, 5, 48780.49, 43902.44},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        const ChannelRates r = ChannelPlan::rates(row.rate);
        EXPECT_EQ(r.d1, row.d1);
        EXPECT_NEAR(r.r1, row.r1, 0.01);
        EXPECT_EQ(r.d2, row.d2);
        EXPECT_NEAR(r.r2, row.r2, 0.01);
        EXPECT_NEAR(ChannelPlan::maxNarrowBandwidthHz(row.rate), row.limit, 0.01);
    }
}

// Pins the filter lengths, which set both the cost and the steepness of each stage. A changed
// design rule shows up here before it shows in the signal tests.
TEST(Channelizer, TapCountsAt2048000) {
    struct Row {
        DemodMode mode;
        uint32_t bandwidth;
        std::size_t stage1, stage2, selectivity;
    };
    // The selectivity filter grows as the channel narrows. The counts fit 16 * 51200 / bandwidth
    // rounded up to an odd number: 2800 Hz gives 292.6, so 293, and 500 Hz gives 1638.4, so 1639.
    const Row rows[] = {{DemodMode::nfm, 12500, 37, 201, 67},
                        {DemodMode::am, 10000, 35, 201, 83},
                        {DemodMode::usb, 2800, 35, 201, 293},
                        {DemodMode::cw, 500, 35, 201, 1639}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(text(row.mode)));
        const Channelizer c(2048000, 0, row.bandwidth, row.mode, 16384);
        EXPECT_EQ(c.stage1().taps().size(), row.stage1);
        // Fatal, because the next line dereferences the pointer and a missing stage is reported as
        // null.
        ASSERT_NE(c.stage2(), nullptr);
        EXPECT_EQ(c.stage2()->taps().size(), row.stage2);
        ASSERT_NE(c.selectivity(), nullptr);
        EXPECT_EQ(c.selectivity()->taps().size(), row.selectivity);
        EXPECT_EQ(c.outputRate(), 51200u);
    }
    // The wide mode ends after the first stage: the other two filters are null and the output runs
    // at 2048000 / 8 = 256000 S/s. A block of 16384 then yields at most 16384 / 8 = 2048 samples.
    const Channelizer wide(2048000, 0, 200000, DemodMode::wfm, 16384);
    EXPECT_EQ(wide.stage1().taps().size(), 147u);
    EXPECT_EQ(wide.stage2(), nullptr);
    EXPECT_EQ(wide.selectivity(), nullptr);
    EXPECT_EQ(wide.outputRate(), 256000u);
    EXPECT_EQ(wide.maxOutput(), 2048);
}

// Code and message are compared word for word, so rewording a refusal means changing this table
// too. The target is expected to be empty in each case.
TEST(Channelizer, RefusalsCarryTheirTexts) {
    struct Row {
        const char* name;
        std::function<void()> build;
        const char* code;
        std::string message;
    };
    // Several rows break more than one rule and so fix the order of the checks. At rate 0 a
    // bandwidth of 12500 is out of range as well, yet the rate is what gets reported. A bandwidth
    // equal to the capture rate passes the range check and is then refused by the narrow limit.
    const Row rows[] = {
        {"narrow limit", [] { Channelizer(2048000, 0, 46081, DemodMode::nfm, 16384); }, "INVALID_ARGUMENT",
         "bandwidth 46081 Hz exceeds 46080 Hz, the most a nfm channel can carry at 2048000 S/s (narrow modes "
         "run "
         "at r2 \u2248 48 kHz); use wfm for wide channels"},
        {"capture rate limit", [] { Channelizer(100000001, 0, 12500, DemodMode::nfm, 16384); },
         "INVALID_ARGUMENT", "capture rate 100000001 S/s exceeds 100000000 S/s"},
        {"zero rate", [] { Channelizer(0, 0, 12500, DemodMode::nfm, 16384); }, "INVALID_ARGUMENT",
         "capture rate must be > 0"},
        {"zero bandwidth", [] { Channelizer(2048000, 0, 0, DemodMode::nfm, 16384); }, "INVALID_ARGUMENT",
         "bandwidth 0 Hz must be in 1...2048000"},
        {"bandwidth above the rate", [] { Channelizer(2048000, 0, 2048001, DemodMode::wfm, 16384); },
         "INVALID_ARGUMENT", "bandwidth 2048001 Hz must be in 1...2048000"},
        {"bandwidth of the whole capture, narrow",
         [] { Channelizer(2048000, 0, 2048000, DemodMode::am, 16384); }, "INVALID_ARGUMENT",
         "bandwidth 2048000 Hz exceeds 46080 Hz, the most a am channel can carry at 2048000 S/s (narrow "
         "modes "
         "run at r2 \u2248 48 kHz); use wfm for wide channels"},
        {"zero block", [] { Channelizer(2048000, 0, 12500, DemodMode::nfm, 0); }, "INVALID_ARGUMENT",
         "maxBlock must be > 0"},
        {"offset", [] { Channelizer(2048000, 1017751, 12500, DemodMode::nfm, 16384); },
         "OFFSET_OUT_OF_CAPTURE", "offset 1017751 Hz falls outside the capture bandwidth"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const EngineError e = refusal(row.build);
        EXPECT_EQ(e.code(), row.code);
        EXPECT_EQ(e.message(), row.message);
        EXPECT_EQ(e.target(), "");
    }
    // The limits themselves are accepted.
    EXPECT_NO_THROW(Channelizer(2048000, 0, 46080, DemodMode::nfm, 16384));
    // The capture rate limit is inclusive: 100000000 S/s builds, and one more is refused in the
    // table above.
    EXPECT_NO_THROW(Channelizer(100000000, 0, 12500, DemodMode::nfm, 16384));
    // A wide channel may fill the whole capture, since at offset 0 it spans exactly -1024000 to
    // 1024000 Hz.
    EXPECT_NO_THROW(Channelizer(2048000, 0, 2048000, DemodMode::wfm, 16384));
    // The upper edge is 1017750 + 12500 / 2 = 1024000 Hz, exactly the end of the capture. One
    // hertz more is the refused offset in the table.
    EXPECT_NO_THROW(Channelizer(2048000, 1017750, 12500, DemodMode::nfm, 16384));
}

// Checks the edges on both sides for centred and sideband modes, through the static check and
// through the constructor, which must agree.
TEST(Channelizer, OffsetRuleFollowsTheRealPassband) {
    // 2048000 S/s: the capture spans ±1024000 Hz. A sideband channel's offset is its carrier.
    struct Row {
        DemodMode mode;
        uint32_t bandwidth;
        int64_t offset;
        bool fits;
    };
    // An upper sideband channel reaches from its carrier up by the bandwidth: 1021200 + 2800 =
    // 1024000 fits, while at the low end the carrier itself may sit on -1024000. Lower sideband
    // mirrors this. The nfm and cw rows are centred, so cw at 500 Hz may go up to 1024000 - 250 =
    // 1023750.
    const Row rows[] = {
        {DemodMode::usb, 2800, 1021200, true},   {DemodMode::usb, 2800, 1021201, false},
        {DemodMode::usb, 2800, -1024000, true},  {DemodMode::usb, 2800, -1024001, false},
        {DemodMode::usb, 2800, 1022600, false}, // the centred rule would have let this one alias
        {DemodMode::lsb, 2800, -1021200, true},  {DemodMode::lsb, 2800, -1021201, false},
        {DemodMode::lsb, 2800, 1024000, true},   {DemodMode::lsb, 2800, 1024001, false},
        {DemodMode::lsb, 2800, -1022600, false}, {DemodMode::nfm, 12500, 1017750, true},
        {DemodMode::nfm, 12500, 1017751, false}, {DemodMode::nfm, 12500, -1017750, true},
        {DemodMode::cw, 500, 1023750, true},     {DemodMode::cw, 500, 1023751, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(text(row.mode)) + " " + std::to_string(row.offset));
        if (row.fits) {
            EXPECT_NO_THROW(Channelizer::checkOffset(row.offset, row.bandwidth, 2048000, row.mode));
            EXPECT_NO_THROW(Channelizer(2048000, row.offset, row.bandwidth, row.mode, 16384));
        } else {
            const EngineError e =
                refusal([&] { Channelizer::checkOffset(row.offset, row.bandwidth, 2048000, row.mode); });
            EXPECT_EQ(e.code(), "OFFSET_OUT_OF_CAPTURE");
            EXPECT_EQ(e.message(),
                      "offset " + std::to_string(row.offset) + " Hz falls outside the capture bandwidth");
            EXPECT_EQ(
                refusal([&] { Channelizer(2048000, row.offset, row.bandwidth, row.mode, 16384); }).code(),
                "OFFSET_OUT_OF_CAPTURE");
        }
    }
    // The oscillator turns by minus the centre of the passband, not minus the offset. For upper
    // sideband at offset 0 that centre is 2800 / 2 = 1400 Hz, so the shift is -1400; lower
    // sideband gives +1400. Centred modes simply negate the offset.
    EXPECT_EQ(Channelizer::ncoFrequency(0, 2800, DemodMode::usb), -1400.0);
    EXPECT_EQ(Channelizer::ncoFrequency(0, 2800, DemodMode::lsb), 1400.0);
    EXPECT_EQ(Channelizer::ncoFrequency(0, 12500, DemodMode::nfm), 0.0);
    EXPECT_EQ(Channelizer::ncoFrequency(5000, 500, DemodMode::cw), -5000.0);
}

// A complex tone at `frequency` Hz of amplitude `amplitude`, continuing from sample `start`.
void complexTone(std::vector<float>& iq, double frequency, double rate, double amplitude, int64_t start) {
    // The phase comes from the absolute sample number, so consecutive blocks join without a jump.
    // A jump would spread energy over other frequencies and upset the level and rejection checks.
    for (std::size_t k = 0; k < iq.size() / 2; ++k) {
        const double phi =
            2.0 * std::numbers::pi * frequency / rate * static_cast<double>(start + static_cast<int64_t>(k));
        iq[2 * k] = static_cast<float>(amplitude * std::cos(phi));
        iq[2 * k + 1] = static_cast<float>(amplitude * std::sin(phi));
    }
}

// Output of all blocks joined in order, with the number of samples each block gave. The counts are
// kept because decimation need not give equal blocks.
struct ChannelRun {
    std::vector<std::complex<float>> out;
    std::vector<int64_t> counts;
};

// Feeds a tone of amplitude 0.5 in equal blocks. The tone restarts at sample 0 on each call while
// the channelizer keeps its state, so a second run on the same object begins with a transient
// unless reset() came first. The block must not exceed the maxBlock given to the constructor.
ChannelRun channelize(Channelizer& c, double frequency, int blocks, int64_t block = 16384) {
    SampleStorage in(block, SampleFormat::cf32), out(c.maxOutput(), SampleFormat::cf32);
    std::vector<float> iq(static_cast<std::size_t>(2 * block));
    ChannelRun run;
    for (int b = 0; b < blocks; ++b) {
        complexTone(iq, frequency, static_cast<double>(c.captureRate()), 0.5, b * block);
        std::copy(iq.begin(), iq.end(), static_cast<float*>(in.base()));
        const int64_t n = c.process(in.view(), out.view());
        run.counts.push_back(n);
        const auto* o = static_cast<const std::complex<float>*>(out.base());
        // Only the first n samples belong to this block; the rest of the output storage is left
        // over or unused.
        run.out.insert(run.out.end(), o, o + n);
    }
    return run;
}

TEST(Channelizer, OutputsPerBlockOnTheNarrowPath) {
    Channelizer c(2048000, 300000, 12500, DemodMode::nfm, 16384);
    const ChannelRun run = channelize(c, 301000.0, 30);
    int64_t total = 0;
    for (int64_t n : run.counts) {
        // 16384 / 40 = 409.6, so the decimators must carry their position across blocks and
        // alternate between 409 and 410. Restarting in each block would give the same count every
        // time and let the total drift.
        EXPECT_TRUE(n == 409 || n == 410) << n;
        EXPECT_LE(n, c.maxOutput());
        total += n;
    }
    // 30 blocks of 16384 at 40 inputs per output, less the filters' start-up.
    EXPECT_NEAR(static_cast<double>(total), 30 * 16384 / 40.0, 2.0);
    SampleStorage empty(1, SampleFormat::cf32), out(c.maxOutput(), SampleFormat::cf32);
    // An empty block is valid input and yields no samples, even in the middle of a stream.
    EXPECT_EQ(c.process(empty.view(0), out.view()), 0);
}

// Covers both paths, narrow and wide, with a repeating and a long-period oscillator, then measures
// the rejection of a tone outside the channel.
TEST(Channelizer, MovesTheChannelToZeroAndRejectsItsNeighbours) {
    struct Row {
        DemodMode mode;
        int64_t offset; // 125000 repeats every 96 samples (a table of the period), 125003 never does
    };
    for (const Row row : {Row{DemodMode::nfm, 125000}, Row{DemodMode::wfm, 125000},
                          Row{DemodMode::nfm, 125003}, Row{DemodMode::wfm, -125003}}) {
        const DemodMode mode = row.mode;
        SCOPED_TRACE(std::string(text(mode)) + " at " + std::to_string(row.offset));
        const uint32_t bandwidth = mode == DemodMode::wfm ? 200000 : 12500;
        // A tone 1 kHz above the channel centre comes out at +1 kHz with unity gain.
        Channelizer c(2400000, row.offset, bandwidth, mode, 16384);
        const ChannelRun run = channelize(c, static_cast<double>(row.offset) + 1000.0, 6);
        const double rate = c.outputRateHz();
        const double step = 2.0 * std::numbers::pi * 1000.0 / rate;
        // Only the second half is checked, when the filters no longer hold the silence from before
        // the start. The bound k + 1 keeps the pair below inside the vector.
        for (std::size_t k = run.out.size() / 2; k + 1 < run.out.size(); ++k) {
            ASSERT_NEAR(std::abs(run.out[k]), 0.5, 0.005) << k;
            // Multiplying by the conjugate of the previous sample leaves just the turn between the
            // two, so no phase unwrapping is needed. At 48000 S/s a 1 kHz tone turns 2 * pi / 48,
            // about 0.131 rad per sample; a mirrored spectrum would give the negative value.
            const double dphi = std::arg(run.out[k + 1] * std::conj(run.out[k]));
            ASSERT_NEAR(dphi, step, 1e-3) << k;
        }
    }
    // A tone 30 kHz away from a 12.5 kHz channel is at least 60 dB down.
    Channelizer c(2400000, 125000, 12500, DemodMode::nfm, 16384);
    const ChannelRun run = channelize(c, 155000.0, 6);
    for (std::size_t k = run.out.size() / 2; k < run.out.size(); ++k) {
        // A factor of 1e-3 in amplitude is 60 dB, taken relative to the input level of 0.5.
        ASSERT_LT(std::abs(run.out[k]), 0.5 * 1e-3) << k;
    }
}

// Compares a reused channelizer with a fresh one, first after reset(), then after retune(), which
// is allowed to keep old signal in the filters for a while.
TEST(Channelizer, ResetAndRetune) {
    Channelizer fresh(2048000, 100000, 12500, DemodMode::nfm, 16384);
    Channelizer used(2048000, 100000, 12500, DemodMode::nfm, 16384);
    // Three blocks are 49152 samples, 32 past a multiple of 40. A reset that forgot the decimation
    // position would therefore shift the later output, not just leave old samples in the filters.
    channelize(used, 50000.0, 3);
    used.reset();
    const ChannelRun a = channelize(fresh, 101000.0, 2), b = channelize(used, 101000.0, 2);
    ASSERT_EQ(a.out.size(), b.out.size());
    for (std::size_t k = 0; k < a.out.size(); ++k) {
        ASSERT_NEAR(std::abs(a.out[k] - b.out[k]), 0.0f, 1e-6) << k;
    }
    used.retune(-200000);
    EXPECT_EQ(used.offsetHz(), -200000);
    // The nfm channel is centred on its offset, so the oscillator runs at exactly the negated
    // offset.
    EXPECT_EQ(used.nco().frequencyHz(), 200000.0);
    // After the retune the new channel is the one mixed to 0 Hz: a tone 1 kHz above it comes out
    // as a fresh channelizer's there does, once the filters hold only the new tone.
    Channelizer there(2048000, -200000, 12500, DemodMode::nfm, 16384);
    // A steady tone: level and turn per sample are the same at any time, so the tails are compared.
    const ChannelRun c = channelize(used, -199000.0, 4), d = channelize(there, -199000.0, 4);
    // The two runs may differ in length and in decimation position, so samples are paired from the
    // end. Using half the shorter run keeps k - 1 and m - 1 in range.
    const std::size_t tail = std::min(c.out.size(), d.out.size()) / 2;
    ASSERT_GT(tail, 100u);
    for (std::size_t j = 1; j <= tail; ++j) {
        const std::size_t k = c.out.size() - j, m = d.out.size() - j;
        ASSERT_NEAR(std::abs(c.out[k]), std::abs(d.out[m]), 1e-4) << j;
        // The distance between neighbouring samples depends on level and turn but not on absolute
        // phase, which differs between the two runs.
        ASSERT_NEAR(std::abs(c.out[k] - c.out[k - 1]), std::abs(d.out[m] - d.out[m - 1]), 1e-4) << j;
    }
}

} // namespace
} // namespace corvane::engine
