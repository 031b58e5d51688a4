#pragma once

#include <memory>
#include <mutex>

#include "EngineCore/Channels/ChannelDSPCore.hpp"
#include "EngineCore/Channels/ChannelTransmission.hpp"

namespace corvane::engine {

// Where a channel engine and its capture's DSP thread meet: the channel's current DSP core, swapped
// whole by the engine and loaded by the DSP thread once per block. The lock is held only to copy
// or swap the reference, never while a block runs, so a replaced core finishes its block first.
class ChannelSlot {
public:
    ChannelSlot(std::shared_ptr<ChannelDSPCore> core, std::shared_ptr<ChannelTransmission> transmission);
    ChannelSlot(const ChannelSlot&) = delete;
    ChannelSlot& operator=(const ChannelSlot&) = delete;

    // Any thread; null when the channel runs no core (out of capture or closed).
    std::shared_ptr<ChannelDSPCore> load() const noexcept;
    // The previous core is released after the lock, by whoever holds its last reference.
    void store(std::shared_ptr<ChannelDSPCore> core) noexcept;
    // Fixed: the channel's transmission, ended by the DSP thread when it finds no core.
    const std::shared_ptr<ChannelTransmission>& transmission() const noexcept { return transmission_; }

private:
    mutable std::mutex lock_;
    std::shared_ptr<ChannelDSPCore> core_;
    const std::shared_ptr<ChannelTransmission> transmission_;
};

} // namespace corvane::engine
