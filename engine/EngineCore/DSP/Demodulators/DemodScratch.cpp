#include "EngineCore/DSP/Demodulators/DemodScratch.hpp"

namespace corvane::engine {

DemodScratch::DemodScratch(int64_t maxBlock)
    : maxBlock(maxBlock), tmp(2 * maxBlock), real(maxBlock), aux(maxBlock) {}

} // namespace corvane::engine
