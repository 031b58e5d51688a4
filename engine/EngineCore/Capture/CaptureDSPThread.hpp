#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "EngineCore/BlockRing.hpp"

namespace corvane::engine {

class CaptureDSPCore;
class ChannelSlot;

// The body of a capture's DSP thread: waits on the ring, and for each committed block runs the
// band floor, every channel slot, the spectrum ladder and every raw-IQ tap, in that order, then
// frees the slot. Reports ring overruns at most once a second. Never blocks on a serial object,
// allocates per block or throws.
class CaptureDSPThread {
public:
    // Until the core's running flag clears; then drains what is still committed and returns.
    static void run(CaptureDSPCore& core) noexcept;
    // Off the DSP thread, before the first start: makes what the overrun report needs.
    static void prepare();

    // Blocks shorter than this skip the band floor.
    static constexpr std::int64_t floorMinimumBlock = 1024;
    static constexpr std::int64_t waitMs = 50;
    static constexpr std::int64_t overrunReportIntervalNs = 1'000'000'000;
    // Tries to raise the thread above ordinary workers; unprivileged processes stay at 0.
    static constexpr int preferredNice = -5;
    // Channels from the start of the table that may share first stages.
    static constexpr std::size_t maxSharingChannels = 64;

private:
    static void process(CaptureDSPCore& core, const BlockRing::Block& block) noexcept;
    static void processChannels(const std::vector<std::shared_ptr<ChannelSlot>>& slots,
                                const BlockRing::Block& block) noexcept;
    static void reportOverruns(CaptureDSPCore& core) noexcept;
};

} // namespace corvane::engine
