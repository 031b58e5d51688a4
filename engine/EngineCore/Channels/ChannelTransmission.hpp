#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "EngineCore/Channels/ChannelTelemetryQueue.hpp"
#include "EngineCore/SampleTime.hpp"

namespace corvane::engine {

class ChannelDSPCore;

// The bookkeeping of a channel's transmission in progress, shared by the successive DSP cores of
// one channel so that a rebuild does not lose an open squelch: the successor's first block closes
// it. DSP thread only (and the engine's serial object while the DSP thread is drained).
class ChannelTransmission {
public:
    explicit ChannelTransmission(std::shared_ptr<ChannelTelemetryQueue> telemetry);

    // Closes an announced transmission with a squelch record timed just past the last block seen;
    // true when it pushed one. Always forgets the open samples and peaks.
    bool end() noexcept;
    // For a channel slot without a core, once per block: ends the transmission once.
    void noCore() noexcept;

    bool announced() const noexcept { return announced_; }
    std::uint64_t openSamples() const noexcept { return openSamples_; }
    float peakPowerDBFS() const noexcept { return peakPowerDBFS_; }
    float peakSNRDB() const noexcept { return peakSNRDB_; }
    const std::optional<SampleTime>& lastBlockTime() const noexcept { return lastBlockTime_; }
    // Generation of the core that last processed a block; 0 for none.
    std::uint64_t owner() const noexcept { return owner_; }
    const std::shared_ptr<ChannelTelemetryQueue>& telemetry() const noexcept { return telemetry_; }

private:
    friend class ChannelDSPCore;

    // The closing record of end() and of a core's reset(); needs lastBlockTime_.
    void pushClosing() noexcept;
    void forgetOpen() noexcept;
    // Keeps the larger value; a NaN peak is always replaced and a NaN value always replaces.
    static void raise(float& peak, float value) noexcept;

    std::shared_ptr<ChannelTelemetryQueue> telemetry_;
    bool announced_ = false;
    std::uint64_t openSamples_ = 0;
    float peakPowerDBFS_;
    float peakSNRDB_;
    std::optional<SampleTime> lastBlockTime_;
    // One past the last block seen: closings without a closing block are timed here, so that
    // time - openSamples is the first sample of the opening block.
    std::uint64_t lastBlockEnd_ = 0;
    std::uint64_t owner_ = 0;
};

} // namespace corvane::engine
