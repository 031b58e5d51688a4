/*
 * Folds the six counters into one seed in declaration order, the same fields the defaulted
 * equality compares, so equal stats give equal hashes.
 */
#include "EngineCore/Capture/CaptureStats.hpp"

#include "EngineCore/Hashing.hpp"

std::size_t std::hash<corvane::engine::CaptureStats>::operator()(
    const corvane::engine::CaptureStats& stats) const noexcept {
    std::size_t seed = 0;
    corvane::engine::hashField(seed, stats.blocksReceived);
    corvane::engine::hashField(seed, stats.blocksProcessed);
    corvane::engine::hashField(seed, stats.samplesProcessed);
    corvane::engine::hashField(seed, stats.overruns);
    corvane::engine::hashField(seed, stats.unsupportedBlocks);
    corvane::engine::hashField(seed, stats.deliveredEnd);
    return seed;
}
