#pragma once

#include <cstdint>
#include <string>

#include "EngineCore/AudioTap.hpp"
#include "EngineCore/DemodMode.hpp"
#include "EngineCore/SpectrumAccumulation.hpp"
#include "corvane/v1/bulk.pb.h"

namespace corvane::server {

// The checks and defaults of a Bulk.Subscribe request, apart from the engines they are applied to.
// Each refusal is an EngineError with the text clients see; enum numbers the schema does not know
// arrive as plain integers and are repeated as asked where the descriptor says so.
namespace SubscriptionDefaults {

// UNIMPLEMENTED for a start at a sample or a host time; live (or none) passes.
void checkLiveStart(const corvane::v1::SubscribeRequest& request);

struct Policy {
    int wire = 0;           // what the descriptor repeats
    bool gapMarked = false; // how frames are delivered
};
Policy policy(int asked) noexcept;

// "cs8", "cs16" ..., or "UNRECOGNIZED(n)".
std::string sampleFormatName(int format);

// INVALID_ARGUMENT (target the capture) unless CF32 at the capture's rate is asked for.
void checkIQ(const corvane::v1::IqParams& iq, std::uint64_t captureRate, const std::string& captureID);

struct FFTFormat {
    int wire = 0; // as asked, DB_F32 for unspecified
    bool u8 = false;
};
// The common FFT part: looks_per_row must be 0, then the bin format.
FFTFormat fftFormat(const corvane::v1::FftParams& fft);

struct CaptureFFT {
    std::int64_t bins = 0;
    double rowsPerSecond = 0;
    engine::SpectrumAccumulation accumulation = engine::SpectrumAccumulation::snapshot;
    int accumulationWire = 0; // as asked, ROW_SNAPSHOT for unspecified
};
CaptureFFT captureFFT(const corvane::v1::FftParams& fft);

struct ChannelFFT {
    std::int64_t bins = 0;
    double rowsPerSecond = 0;
    engine::AudioTap tap = engine::AudioTap::audio;
};
// A channel's audio spectrum; target of every refusal the channel.
ChannelFFT channelFFT(const corvane::v1::FftParams& fft, const std::string& channelID, engine::DemodMode mode,
                      std::uint32_t audioRate);

struct Audio {
    bool s16 = true;
    int formatWire = 0; // as asked, S16 for unspecified
    engine::AudioTap tap = engine::AudioTap::audio;
};
Audio audio(const corvane::v1::AudioParams& audio, const std::string& channelID, engine::DemodMode mode,
            std::uint32_t audioRate);

struct Persistence {
    std::int64_t bins = 0;
    std::int64_t levels = 0;
    double floorDB = 0;
    double rangeDB = 0;
    double halfLifeSeconds = 0;
    std::int64_t halfLifeRows = 0; // in ladder rows at 30 a second
    double rowsPerSecond = 0;
};
// Including the cap on bins x levels, which keeps a frame well inside what a client accepts.
Persistence persistence(const corvane::v1::PersistenceParams& persistence);
inline constexpr std::int64_t maxPersistenceCells = 1'048'576;

// Capture samples between two persistence frames: rate / rows, held to 1 ... 2^63.
std::uint64_t emitInterval(std::uint64_t captureRate, double rowsPerSecond) noexcept;

} // namespace SubscriptionDefaults

} // namespace corvane::server
