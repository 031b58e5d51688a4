/*
 * Turns the wire parameters of a subscribe request into checked engine values. Fields left zero or
 * unspecified get a default, some values are rounded or clamped to what the engine offers, and
 * several kinds of unusable request throw EngineError. The functions keep no state and attach
 * nothing, so subscribe can call them before it touches a producer. Several results carry the wire
 * number beside the engine's value, so that the descriptor can tell the client what was chosen.
 */
#include "CorvaneServer/Bulk/Registry/SubscriptionDefaults.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "EngineCore/DSP/Spectrum/AudioSpectrumSink.hpp"
#include "EngineCore/DSP/Spectrum/DefaultSpectrumLadder.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server::SubscriptionDefaults {

namespace v1 = corvane::v1;
using engine::EngineError;

namespace {

std::string number(std::uint64_t value) {
    return std::to_string(value);
}

// Which audio tap a known wire number names; unknown numbers are refused by the callers.
engine::AudioTap tapOf(int wire) noexcept {
    // An unspecified tap falls to audio.
    return wire == v1::TAP_DEMOD ? engine::AudioTap::demod : engine::AudioTap::audio;
}

void checkTap(int wire, const std::string& channelID) {
    // Callers run this before tapOf, which would silently take an unknown number for audio.
    if (!v1::AudioTap_IsValid(wire))
        throw EngineError::invalidArgument("unknown AudioTap " + std::to_string(wire), channelID);
}

} // namespace

void checkLiveStart(const v1::SubscribeRequest& request) {
    // No start, or a start whose position is unset, counts as live.
    if (!request.has_start())
        return;
    const auto position = request.start().position_case();
    if (position == v1::StreamPosition::kAtSample || position == v1::StreamPosition::kAtHostTimeNs)
        throw EngineError::unimplemented("non-live stream start");
}

Policy policy(int asked) noexcept {
    if (asked == v1::GAP_MARKED)
        return {asked, true};
    if (asked == v1::DELIVERY_POLICY_UNSPECIFIED || asked == v1::LATEST_WINS)
        return {v1::LATEST_WINS, false};
    // An unknown number is passed back as asked and handled as not gap marked: 7 gives {7, false}.
    return {asked, false};
}

std::string sampleFormatName(int format) {
    if (!v1::SampleFormat_IsValid(format))
        return "UNRECOGNIZED(" + std::to_string(format) + ")";
    // Lower camel case of the schema's value name: CS16 -> cs16, SAMPLE_FORMAT_X -> sampleFormatX.
    const std::string& name = v1::SampleFormat_Name(static_cast<v1::SampleFormat>(format));
    std::string out;
    bool upperNext = false;
    for (const char c : name) {
        if (c == '_') {
            upperNext = true;
            continue;
        }
        // toupper and tolower are undefined for negative values, which a plain char can hold.
        const auto u = static_cast<unsigned char>(c);
        // The test for an empty result keeps the first letter small even if the name began with an
        // underscore.
        out.push_back(static_cast<char>(upperNext && !out.empty() ? std::toupper(u) : std::tolower(u)));
        upperNext = false;
    }
    return out;
}

void checkIQ(const v1::IqParams& iq, std::uint64_t captureRate, const std::string& captureID) {
    if (iq.format() != v1::SAMPLE_FORMAT_UNSPECIFIED && iq.format() != v1::CF32)
        throw EngineError::invalidArgument(
            "iq format " + sampleFormatName(iq.format()) +
                " unavailable; v0 serves CF32 only (request UNSPECIFIED or CF32)",
            captureID);
    // For a capture at 2400000 Hz, 0 and 2400000 pass and 48000 is refused: the stream is not
    // resampled to fit the request.
    if (iq.sample_rate() != 0 && iq.sample_rate() != captureRate)
        throw EngineError::invalidArgument("iq sample_rate " + number(iq.sample_rate()) +
                                               " unavailable; capture runs at " + number(captureRate) +
                                               " Hz (request 0 to accept it)",
                                           captureID);
}

FFTFormat fftFormat(const v1::FftParams& fft) {
    if (fft.looks_per_row() != 0)
        throw EngineError::invalidArgument("looks_per_row is answered by the daemon; leave it 0");
    // Unspecified becomes DB_F32. Other numbers are kept, and only DB_U8 sets the flag for byte
    // bins.
    const int wire = fft.bin_format() == v1::FFT_BIN_FORMAT_UNSPECIFIED ? v1::DB_F32 : fft.bin_format();
    return {wire, wire == v1::DB_U8};
}

CaptureFFT captureFFT(const v1::FftParams& fft) {
    CaptureFFT out;
    const double asked = fft.rows_per_second();
    // NaN needs its own branch: it fails the test for <= 0, and std::min would hand it back as its
    // first argument. Zero and negative rates become 10, and infinity is cut to the ladder's top
    // rate.
    if (std::isnan(asked))
        out.rowsPerSecond = engine::DefaultSpectrumLadder::maxRowsPerSecond;
    else
        out.rowsPerSecond =
            std::min(asked <= 0 ? 10.0 : asked, engine::DefaultSpectrumLadder::maxRowsPerSecond);
    // The default of 1024 goes through the same rounding as a count the client asked for.
    out.bins = engine::DefaultSpectrumLadder::roundBins(fft.bins() == 0 ? 1024 : fft.bins());
    switch (fft.accumulation()) {
    case v1::FFT_ACCUMULATION_UNSPECIFIED:
    case v1::ROW_SNAPSHOT:
        out.accumulation = engine::SpectrumAccumulation::snapshot;
        out.accumulationWire = v1::ROW_SNAPSHOT;
        break;
    case v1::ROW_MEAN:
        out.accumulation = engine::SpectrumAccumulation::mean;
        out.accumulationWire = v1::ROW_MEAN;
        break;
    case v1::ROW_MAX:
        out.accumulation = engine::SpectrumAccumulation::max;
        out.accumulationWire = v1::ROW_MAX;
        break;
    default:
        throw EngineError::invalidArgument("unknown FftAccumulation " + std::to_string(fft.accumulation()));
    }
    return out;
}

ChannelFFT channelFFT(const v1::FftParams& fft, const std::string& channelID, engine::DemodMode mode,
                      std::uint32_t audioRate) {
    if (mode == engine::DemodMode::rawIQ)
        throw EngineError::invalidArgument(
            "a channel FFT is the spectrum of the channel's audio; this one is raw IQ", channelID);
    checkTap(fft.tap(), channelID);
    // Only checks that the number is known. The result has no field for it, and
    // subscribeAudioSpectrum answers ROW_SNAPSHOT in each case.
    if (!v1::FftAccumulation_IsValid(fft.accumulation()))
        throw EngineError::invalidArgument("unknown FftAccumulation " + std::to_string(fft.accumulation()),
                                           channelID);
    // A channel without a rate has no frequency span to divide into bins yet.
    if (audioRate == 0)
        throw EngineError::invalidArgument("the channel has no audio rate yet; retry once it is running",
                                           channelID);
    ChannelFFT out;
    out.bins = engine::AudioSpectrumSink::roundBins(fft.bins() == 0 ? 1024 : fft.bins());
    out.rowsPerSecond = engine::AudioSpectrumSink::roundRate(fft.rows_per_second());
    out.tap = tapOf(fft.tap());
    return out;
}

Audio audio(const v1::AudioParams& audio, const std::string& channelID, engine::DemodMode mode,
            std::uint32_t audioRate) {
    Audio out;
    out.formatWire = audio.format() == v1::AUDIO_SAMPLE_FORMAT_UNSPECIFIED ? v1::S16 : audio.format();
    // Everything but F32 counts as S16. The pump applies the same test to the descriptor's format,
    // so the two must change together.
    out.s16 = out.formatWire != v1::F32;
    // Like IQ, audio comes at the producer's own rate; 0 accepts whatever that is.
    if (audio.sample_rate() != 0 && audio.sample_rate() != audioRate)
        throw EngineError::invalidArgument("audio sample_rate " + number(audio.sample_rate()) +
                                               " unavailable; channel produces " + number(audioRate) +
                                               " Hz (request 0 to accept it)",
                                           channelID);
    checkTap(audio.tap(), channelID);
    out.tap = tapOf(audio.tap());
    if (out.tap == engine::AudioTap::demod && mode == engine::DemodMode::rawIQ)
        throw EngineError::invalidArgument("TAP_DEMOD needs a demodulated channel; this one is raw IQ",
                                           channelID);
    return out;
}

Persistence persistence(const v1::PersistenceParams& persistence) {
    Persistence out;
    // Also NaN: a histogram needs a real range.
    if (!(persistence.range_db() > 0))
        throw EngineError::invalidArgument(
            "persistence needs range_db > 0 and a floor_db; take an FFT row first to find the floor");
    out.floorDB = persistence.floor_db();
    out.rangeDB = persistence.range_db();
    out.levels = persistence.levels() == 0 ? 32 : persistence.levels();
    // Tested after the default is applied, so 0 becomes 32 and passes, while 1 and 257 are
    // refused.
    if (out.levels < 2 || out.levels > 256)
        throw EngineError::invalidArgument("persistence levels must be 2...256, got " +
                                           std::to_string(out.levels));
    out.bins = engine::DefaultSpectrumLadder::roundBins(persistence.bins() == 0 ? 256 : persistence.bins());
    // The product uses the rounded bin count, since that is what sizes the histogram and its ring
    // slots. A request can therefore fail because of the rounding alone.
    if (out.bins * out.levels > maxPersistenceCells)
        throw EngineError::invalidArgument(
            "persistence bins \u00d7 levels must be at most " + std::to_string(maxPersistenceCells) +
            ", got " + std::to_string(out.bins) + " \u00d7 " + std::to_string(out.levels));
    const double rows = persistence.rows_per_second();
    out.rowsPerSecond = engine::DefaultSpectrumLadder::roundRate(rows <= 0 ? 2.0 : rows);
    const double halfLife = persistence.half_life_seconds();
    // 0.01 s becomes 0.1 and 5000 s becomes 3600. Zero, negative and NaN all fail the comparison
    // and give 20.
    out.halfLifeSeconds = halfLife > 0 ? std::clamp(halfLife, 0.1, 3600.0) : 20.0;
    // Counted at the ladder's top rate, because persistenceSource feeds the accumulator at that
    // rate and not at the emit rate. If the top rate were 30 rows a second, 20 s would be 600
    // rows. The lower bound of 1 keeps a short half-life from being cut to 0 rows.
    out.halfLifeRows = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(engine::DefaultSpectrumLadder::maxRowsPerSecond * out.halfLifeSeconds));
    return out;
}

std::uint64_t emitInterval(std::uint64_t captureRate, double rowsPerSecond) noexcept {
    // Capture samples between two emitted histograms: 2400000 Hz at 2 rows a second gives 1200000.
    // A rate of 0 makes this infinite, which is held at 2^63 below, and anything under one sample
    // becomes 1.
    const double interval = static_cast<double>(captureRate) / rowsPerSecond;
    // 2^63 is exact in double; NaN falls to 1.
    const double held =
        interval >= 9.223372036854775808e18 ? 9.223372036854775808e18 : (interval >= 1 ? interval : 1);
    // Converting a double beyond the integer's range is undefined, so the value is bounded before
    // this cast; 2^63 still fits in 64 unsigned bits.
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(held));
}

} // namespace corvane::server::SubscriptionDefaults
