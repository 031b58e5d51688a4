#include "EngineCore/Channels/ChannelSlot.hpp"

namespace corvane::engine {

ChannelSlot::ChannelSlot(std::shared_ptr<ChannelDSPCore> core,
                         std::shared_ptr<ChannelTransmission> transmission)
    : core_(std::move(core)), transmission_(std::move(transmission)) {}

std::shared_ptr<ChannelDSPCore> ChannelSlot::load() const noexcept {
    std::lock_guard lock(lock_);
    return core_;
}

void ChannelSlot::store(std::shared_ptr<ChannelDSPCore> core) noexcept {
    {
        std::lock_guard lock(lock_);
        core_.swap(core);
    }
    // `core` now holds the previous one and may free it here, outside the lock.
}

} // namespace corvane::engine
