#pragma once

#include "EngineCore/SampleBuffer.hpp"

#include <cstdint>

namespace corvane::engine {

// The common start of every demodulator's process: true when there is nothing to do (not
// configured, or an empty block), in which case a given raw output's count is set to 0.
bool demodulationIdle(bool configured, const SampleBuffer& iq, SampleBuffer* rawOut);

// Checks the buffers of one process call (precondition failures): iq cf32 with at most maxBlock
// samples; audioOut, and rawOut when given, f32 with room for the input count divided by
// decimation, rounded up. Returns the input count.
int64_t checkDemodulationBuffers(const SampleBuffer& iq, const SampleBuffer& audioOut,
                                 const SampleBuffer* rawOut, int64_t maxBlock, int64_t decimation = 1);

} // namespace corvane::engine
