#pragma once

#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/base/Context.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

// The first capture level from the queue within wait; none on time-out, cancellation or close.
// A missing queue only lets the timer or the context end the wait.
std::optional<v1::CaptureLevel> awaitLevel(const Context& ctx, ServerStream<v1::TelemetryMsg>* queue,
                                           std::chrono::milliseconds wait);
// The bins of one FFT frame, dBFS; DB_U8 bytes read b x step - offset (common/DBU8.hpp).
std::vector<double> fftBins(const std::string& payload, v1::FftBinFormat format);
// The channel's noise floor from the bin median, scaled from one bin to the channel's width.
double channelFloor(double medianDb, uint32_t width, uint64_t sampleRate, size_t bins);
// The floor + 10 dB, to a whole dB (halves away from zero).
double squelchThreshold(double floor);

} // namespace corvane::tools::cli
