#pragma once

#include <atomic>
#include <cstdint>

#include "EngineCore/Capture/CaptureTap.hpp"

namespace corvane::engine::probe {

// A raw-IQ tap that checks the capture's sample index runs on without a jump from block to block,
// across retunes, rate changes and a radio's loss, and notes the first block after a mark.
class ContinuityTap final : public CaptureTap {
public:
    static constexpr std::uint64_t none = ~std::uint64_t{0};

    StreamID id() const override { return id_; }
    void write(SampleBuffer iq, const SampleTime& at) noexcept override;
    void close() override { closed_.store(true, std::memory_order_release); }

    // The next block's index is kept as firstAfterMark().
    void mark() noexcept;
    std::uint64_t firstAfterMark() const noexcept { return firstAfterMark_.load(std::memory_order_acquire); }
    std::uint64_t blocks() const noexcept { return blocks_.load(std::memory_order_acquire); }
    // Blocks whose first index was not the previous block's end.
    std::uint64_t jumps() const noexcept { return jumps_.load(std::memory_order_acquire); }
    bool closed() const noexcept { return closed_.load(std::memory_order_acquire); }

private:
    const StreamID id_;
    std::atomic<bool> marked_{false};
    std::atomic<std::uint64_t> firstAfterMark_{none};
    std::atomic<std::uint64_t> blocks_{0};
    std::atomic<std::uint64_t> jumps_{0};
    std::atomic<bool> closed_{false};
    std::uint64_t nextIndex_ = 0; // DSP thread only
};

} // namespace corvane::engine::probe
