/*
 * Turns blocks of capture IQ into one channel's output: it filters the channel out, measures
 * power, updates the squelch, demodulates, mutes when closed, then feeds the sinks and the
 * telemetry queue. Input is either the full capture block or a narrower band already cut by a
 * front stage. Settings reach the running block through atomics and a locked sink list, while
 * filter, squelch and meter state has no lock, so process(), runFront() and reset() must not
 * overlap. State of the current transmission lives in an object that can be shared with an earlier
 * core of the same channel.
 */
#include "EngineCore/Channels/ChannelDSPCore.hpp"

#include "EngineCore/Channels/ChannelRecords.hpp"
#include "EngineCore/DSP/Demodulators/AMDemodulator.hpp"
#include "EngineCore/DSP/Demodulators/DemodulatorFactory.hpp"
#include "EngineCore/DSP/Demodulators/DiscriminatorSource.hpp"
#include "EngineCore/DSP/Demodulators/SSBDemodulator.hpp"
#include "EngineCore/DSP/Demodulators/SubAudibleSource.hpp"
#include "EngineCore/DSP/Kernels/Kernels.hpp"
#include "EngineCore/Signpost.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

namespace corvane::engine {

namespace {

// Stands for a reading that does not exist: the SNR without a band floor, or the frequency error
// while the squelch is closed.
constexpr float notMeasured = std::numeric_limits<float>::quiet_NaN();

std::atomic<std::uint64_t> generations{0};

// Ids start at 1 and differ for each core in the process. Relaxed order is enough because only
// uniqueness matters.
std::uint64_t nextGeneration() noexcept {
    return generations.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

// Several initializers read members set before them (telemetry_, frontPlan_, front_, maxOutput_),
// so the declaration order in the class must keep them in this sequence. The output buffers take
// the larger of the two channelizers' maximum, as either path may fill them. A bandwidth of 0 is
// raised to 1 to keep the logarithm finite; 12500 Hz gives about 41 dB.
ChannelDSPCore::ChannelDSPCore(std::uint64_t captureRate, const ChannelConfig& config,
                               std::shared_ptr<ChannelTelemetryQueue> telemetry, std::int64_t maxBlock,
                               std::shared_ptr<const BandFloor> floor,
                               std::shared_ptr<ChannelTransmission> transmission)
    : captureRate_(captureRate), config_(config), generation_(nextGeneration()),
      telemetry_(std::move(telemetry)),
      transmission_(transmission ? std::move(transmission)
                                 : std::make_shared<ChannelTransmission>(telemetry_)),
      floor_(std::move(floor)),
      bandwidthDB_(10.0f * std::log10(static_cast<float>(std::max<std::uint32_t>(config.bandwidthHz, 1)))),
      channelizer_(captureRate, config.offsetHz, config.bandwidthHz, config.mode, maxBlock),
      frontPlan_(ChannelPlan::front(captureRate, config.mode, config.bandwidthHz, config.offsetHz)),
      front_(frontPlan_ ? std::make_unique<BandFront>(captureRate, *frontPlan_, maxBlock) : nullptr),
      frontChannelizer_(
          front_ ? std::make_unique<Channelizer>(frontPlan_->rate, config.offsetHz - frontPlan_->centerHz,
                                                 config.bandwidthHz, config.mode, front_->maxOutput())
                 : nullptr),
      maxOutput_(std::max(channelizer_.maxOutput(), frontChannelizer_ ? frontChannelizer_->maxOutput() : 0)),
      demodulator_(DemodulatorFactory::make(config.mode)), iqOut_(maxOutput_, SampleFormat::cf32),
      audioOut_(maxOutput_, SampleFormat::f32), squelch_(static_cast<float>(config.squelchDB)),
      squelchBits_(std::bit_cast<std::uint32_t>(static_cast<float>(config.squelchDB))),
      agcAuto_(config.agc == GainMode::automatic), sinks_(std::make_shared<const SinkList>()) {
    // These pointers are null when the mode's demodulator is of another kind. They point into
    // demodulator_, which must therefore not be replaced while the core lives.
    amDemodulator_ = dynamic_cast<AMDemodulator*>(demodulator_.get());
    ssbDemodulator_ = dynamic_cast<SSBDemodulator*>(demodulator_.get());
    discriminator_ = demodulator_->discriminatorSource();
    demodulator_->configure(channelizer_.outputRate(), config.bandwidthHz);

    SubAudibleSource* subAudible = demodulator_->subAudibleSource();
    // The tap exists only if the config asks for it and the demodulator offers a non-zero rate.
    // The ring is sized for four seconds of tap samples.
    if (config.subAudibleDetect && subAudible != nullptr && subAudible->subAudibleRate() > 0) {
        subAudibleTap_ =
            std::make_shared<FloatRing>(static_cast<std::int64_t>(subAudible->subAudibleRate() * 4));
        subAudible->setSubAudibleTap(subAudibleTap_);
        subAudibleRate_ = subAudible->subAudibleRate();
        subAudibleFullScale_ = subAudible->fullScaleDeviationHz();
    }
    audioRate_ = demodulator_->outputRate();
    // Raw IQ mode has no separate demodulated signal. With rawOut_ null, setSinks() never sets
    // hasDemodSink_, and run() relies on that before it uses rawOut_.
    if (config.mode != DemodMode::rawIQ) {
        rawOut_ = std::make_unique<SampleStorage>(maxOutput_, SampleFormat::f32);
    }
    // A tenth of a second in channel samples, 4800 at 48000 samples/s; at least 1, so that meter()
    // always makes progress.
    meterInterval_ = std::max<std::int64_t>(1, static_cast<std::int64_t>(channelizer_.outputRateHz() / 10));
}

ChannelDSPCore::~ChannelDSPCore() = default;

void ChannelDSPCore::process(const SampleBuffer& block, const SampleTime& at) noexcept {
    run(block, at, nullptr);
}

// Needs a front stage: front_ is used without a null check. The index passed along is that of the
// block's first sample.
SampleBuffer ChannelDSPCore::runFront(const SampleBuffer& block, const SampleTime& at) noexcept {
    return front_->process(block, at.sampleIndex);
}

// Without a front channelizer the band is ignored and the full block is processed, so `block` must
// be valid in either case.
void ChannelDSPCore::process(const SampleBuffer& block, const SampleTime& at,
                             const SampleBuffer& band) noexcept {
    run(block, at, &band);
}

void ChannelDSPCore::run(const SampleBuffer& block, const SampleTime& at, const SampleBuffer* band) noexcept {
    const Signpost::Token token = Signpost::begin(Signpost::Name::channelProcess);
    ChannelTransmission& transmission = *transmission_;
    // The first block of a new core claims the shared transmission; its later blocks skip this.
    if (transmission.owner_ != generation_) {
        // An earlier core of this channel may have left its transmission open.
        transmission.end();
        transmission.owner_ = generation_;
    }

    const bool fromBand = band != nullptr && frontChannelizer_ != nullptr;
    if (fromBand != onFront_) {
        // The path not taken has kept no history of the blocks in between.
        if (fromBand) {
            // front_ is left alone here because the band handed in has already been computed.
            frontChannelizer_->reset();
        } else {
            channelizer_.reset();
            if (front_) {
                front_->reset();
                frontChannelizer_->reset();
            }
        }
        onFront_ = fromBand;
    }
    const std::int64_t produced = fromBand ? frontChannelizer_->process(*band, iqOut_.view())
                                           : channelizer_.process(block, iqOut_.view());
    // A block that yields no channel sample leaves the squelch, sinks, meters and counters as they
    // were. The signpost interval still has to be closed on this way out.
    if (produced < 1) {
        Signpost::end(Signpost::Name::channelProcess, token);
        return;
    }
    const SampleBuffer iq = iqOut_.view(produced);
    const float power = meter_.measure(iq);
    // The noise in the channel is the floor's density per Hz plus the bandwidth in dB. With a
    // density of -120 and 41 dB of bandwidth, the noise is -79 dBFS, so a power of -60 gives an
    // SNR of 19 dB.
    const float snr = floor_ ? power - (bandwidthDB_ + floor_->densityDBFS()) : notMeasured;
    transmission.lastBlockTime_ = at;
    transmission.lastBlockEnd_ = at.sampleIndex + static_cast<std::uint64_t>(block.count);

    // A threshold set from another thread takes effect here, at a block boundary, before the
    // squelch decides. The decision comes before demodulation, so the block that opens the squelch
    // is already heard.
    squelch_.thresholdDB = std::bit_cast<float>(squelchBits_.load(std::memory_order_relaxed));
    updateSquelch(power, snr, block, at);

    const bool agc = agcAuto_.load(std::memory_order_relaxed);
    if (amDemodulator_ != nullptr) {
        amDemodulator_->agcEnabled = agc;
    }
    if (ssbDemodulator_ != nullptr) {
        ssbDemodulator_->agcEnabled = agc;
    }

    std::shared_ptr<const SinkList> sinks;
    bool demodSink = false;
    {
        // Only the pointer is copied under the lock. The list itself is const and stays alive
        // through this copy, so the sinks are written without holding up setSinks().
        std::lock_guard lock(sinkLock_);
        sinks = sinks_;
        demodSink = hasDemodSink_;
    }

    SampleBuffer raw{};
    SampleBuffer* rawView = nullptr;
    // With no demod sink the demodulator gets a null pointer and has no raw output to fill.
    if (demodSink) {
        raw = rawOut_->view();
        rawView = &raw;
    }
    // Published before the demodulator feeds the tone tap: a tone task that sees this block's tap values
    // then also sees its end, so its stamps are never earlier than the samples they stand for.
    sampleEnd_.store(at.sampleIndex + static_cast<std::uint64_t>(block.count), std::memory_order_release);
    const Signpost::Token demodToken = Signpost::begin(Signpost::Name::demodulate);
    const std::int64_t audioCount = demodulator_->process(iq, audioOut_.view(), rawView);
    Signpost::end(Signpost::Name::demodulate, demodToken);

    const bool rawIQ = config_.mode == DemodMode::rawIQ;
    const SampleBuffer output = rawIQ ? iq : audioOut_.view(audioCount);
    // A closed squelch writes zeros instead of skipping the block, so audio sinks keep an unbroken
    // run of samples. Raw IQ holds two floats per sample, hence the doubled count. The demod tap
    // is not muted. This must precede the sinks and the audio meter, which both read the cleared
    // buffer.
    if (!squelch_.isOpen() && output.count > 0) {
        Kernels::clear(static_cast<float*>(output.base), rawIQ ? 2 * output.count : output.count);
    }
    writeSinks(*sinks, output, rawView, at);
    if (!rawIQ) {
        accumulateAudio(output);
    }
    meter(produced, power, snr, at);

    blocksProcessed_.fetch_add(1, std::memory_order_relaxed);
    if (fromBand) {
        bandBlocks_.fetch_add(1, std::memory_order_relaxed);
    }
    Signpost::end(Signpost::Name::channelProcess, token);
}

// The opening block counts in the transmission; later blocks count after the update, only while the
// squelch stays open, so a closing's time minus openSamples is the first sample of the opening block.
void ChannelDSPCore::updateSquelch(float power, float snr, const SampleBuffer& block,
                                   const SampleTime& at) noexcept {
    ChannelTransmission& transmission = *transmission_;
    const auto count = static_cast<std::uint64_t>(block.count);
    // update() reports a change of state, so this branch handles a squelch that stays as it was.
    // With blocks of 1000 samples, opening at index 5000 and closing at 8000, the blocks at 5000,
    // 6000 and 7000 count: openSamples is 3000, and 8000 - 3000 gives 5000, the opening.
    if (!squelch_.update(power)) {
        if (squelch_.isOpen()) {
            transmission.openSamples_ += count;
            ChannelTransmission::raise(transmission.peakPowerDBFS_, power);
            ChannelTransmission::raise(transmission.peakSNRDB_, snr);
        }
        return;
    }
    ChannelTelemetryRecord change =
        blockRecord(ChannelTelemetryRecord::Kind::squelch, at, power, snr, squelch_.isOpen());
    if (squelch_.isOpen()) {
        // Assigned, not added or raised, so nothing from an earlier transmission carries over.
        transmission.openSamples_ = count;
        transmission.peakPowerDBFS_ = power;
        transmission.peakSNRDB_ = snr;
        transmission.announced_ = true;
    } else {
        // The totals must be copied into the record before forgetOpen() drops them.
        change.openSamples = transmission.openSamples_;
        change.peakSNRDB = transmission.peakSNRDB_;
        change.peakPowerDBFS = transmission.peakPowerDBFS_;
        transmission.forgetOpen();
        transmission.announced_ = false;
        squelchCloses_.fetch_add(1, std::memory_order_relaxed);
    }
    telemetry_->push(change);
}

// Sinks on the audio tap get the muted output, which in raw IQ mode is the IQ itself; those on the
// demod tap get the raw signal. Both carry the block's start time.
void ChannelDSPCore::writeSinks(const SinkList& sinks, const SampleBuffer& output, const SampleBuffer* raw,
                                const SampleTime& at) noexcept {
    if (output.count > 0) {
        for (const auto& sink : sinks) {
            if (sink->tap() == AudioTap::audio) {
                sink->write(output, at);
            }
        }
    }
    if (raw != nullptr && raw->count > 0) {
        for (const auto& sink : sinks) {
            if (sink->tap() == AudioTap::demod) {
                sink->write(*raw, at);
            }
        }
    }
}

void ChannelDSPCore::accumulateAudio(const SampleBuffer& output) noexcept {
    if (output.count < 1) {
        return;
    }
    const auto* samples = static_cast<const float*>(output.base);
    // The block's mean is multiplied by its length so that blocks of unequal size weigh correctly:
    // 100 samples with mean square 0.04 and 300 silent ones give 4 / 400 = 0.01, or -20 dBFS in
    // meter().
    audioSumSquares_ += static_cast<double>(output.count) * Kernels::meanSquare(samples, output.count);
    audioSamples_ += output.count;
    const float peak = Kernels::maxMagnitude(samples, output.count);
    if (peak > audioPeak_) {
        audioPeak_ = peak;
    }
}

void ChannelDSPCore::meter(std::int64_t produced, float power, float snr, const SampleTime& at) noexcept {
    // With an interval of 4800 and 2000 samples per block, the third block reaches 6000, sends a
    // record and leaves 1200 towards the next one.
    samplesSinceMeter_ += produced;
    if (samplesSinceMeter_ < meterInterval_) {
        return;
    }
    samplesSinceMeter_ -= meterInterval_; // one record per block; a backlog drains one per block
    ChannelTelemetryRecord reading =
        blockRecord(ChannelTelemetryRecord::Kind::meter, at, power, snr, squelch_.isOpen());
    // Raw IQ mode never accumulates audio, so these fields then keep the record's defaults.
    // Silence reports minus infinity instead of taking the logarithm of zero.
    if (audioSamples_ >= 1) {
        const double meanSquare = audioSumSquares_ / static_cast<double>(audioSamples_);
        reading.audioDBFS = meanSquare > 0 ? static_cast<float>(20.0 * std::log10(std::sqrt(meanSquare)))
                                           : -std::numeric_limits<float>::infinity();
        reading.audioPeakDBFS =
            audioPeak_ > 0 ? 20.0f * std::log10(audioPeak_) : -std::numeric_limits<float>::infinity();
    }
    // Cleared after each record, so every reading covers only the audio since the one before.
    audioSumSquares_ = 0;
    audioSamples_ = 0;
    audioPeak_ = 0;
    // The interval is taken whether the squelch is open or closed; only the frequency error is
    // withheld while it is closed.
    if (discriminator_ != nullptr) {
        if (const auto interval = discriminator_->takeDiscriminatorInterval()) {
            reading.deviationHz = static_cast<float>(interval->deviationHz);
            reading.freqErrorHz = squelch_.isOpen() ? static_cast<float>(interval->freqErrorHz) : notMeasured;
        }
    }
    telemetry_->push(reading);
}

// An open transmission is closed first, because that decision reads the squelch state and last
// block time which are cleared further down. After that, both filter paths, the demodulator and
// the meters start without history.
void ChannelDSPCore::reset() noexcept {
    ChannelTransmission& transmission = *transmission_;
    if (transmission.owner_ != generation_) {
        // A core rebuilt before the restart has seen no block: what is open is an earlier core's.
        transmission.end();
    } else if (squelch_.isOpen() && transmission.lastBlockTime_) {
        squelchCloses_.fetch_add(1, std::memory_order_relaxed);
        transmission.pushClosing();
    }
    transmission.announced_ = false;
    channelizer_.reset();
    if (front_) {
        front_->reset();
        frontChannelizer_->reset();
    }
    demodulator_->reset();
    meter_.reset();
    if (subAudibleTap_) {
        subAudibleTap_->requestFlush();
    }
    samplesSinceMeter_ = 0;
    restartSquelch();
    transmission.lastBlockTime_.reset();
    transmission.forgetOpen();
    audioSumSquares_ = 0;
    audioSamples_ = 0;
    audioPeak_ = 0;
}

void ChannelDSPCore::restartSquelch() noexcept {
    // A fresh squelch drops the open state but keeps the threshold last applied. A newer one
    // waiting in squelchBits_ is picked up by the next block.
    squelch_ = Squelch(squelch_.thresholdDB);
}

void ChannelDSPCore::setSquelch(double thresholdDB) noexcept {
    // Narrowed to float and stored as its bits, so NaN, meaning squelch off, passes through
    // intact.
    squelchBits_.store(std::bit_cast<std::uint32_t>(static_cast<float>(thresholdDB)),
                       std::memory_order_relaxed);
}

void ChannelDSPCore::setAGC(GainMode mode) noexcept {
    agcAuto_.store(mode == GainMode::automatic, std::memory_order_relaxed);
}

void ChannelDSPCore::setSinks(SinkList sinks) {
    // Checked before the list is moved from on the next statement.
    const bool demod = rawOut_ && std::any_of(sinks.begin(), sinks.end(), [](const auto& sink) {
                           return sink->tap() == AudioTap::demod;
                       });
    auto list = std::make_shared<const SinkList>(std::move(sinks));
    {
        std::lock_guard lock(sinkLock_);
        // The list and its flag change under one lock, so run() never sees one without the other.
        // A block already in progress holds the old list and may still write to those sinks after
        // this returns.
        std::swap(sinks_, list);
        hasDemodSink_ = demod;
    }
    // The old list is released here, outside the lock.
}

ChannelDSPCore::SinkList ChannelDSPCore::currentSinks() const {
    std::lock_guard lock(sinkLock_);
    return *sinks_;
}

bool ChannelDSPCore::hasDemodSink() const {
    std::lock_guard lock(sinkLock_);
    return hasDemodSink_;
}

double ChannelDSPCore::captureSamplesPerTapSample() const noexcept {
    // Converts a count of tone tap samples to capture samples: a capture at 2400000 and a tap at
    // 2000 samples/s give 1200. The result is 0 when there is no tap, so callers must check before
    // dividing by it.
    return subAudibleRate_ > 0 ? static_cast<double>(captureRate_) / subAudibleRate_ : 0.0;
}

} // namespace corvane::engine
