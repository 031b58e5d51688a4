/*
 * Records blocks and state changes arriving through callbacks so that a test on another thread can
 * wait for them and inspect them. The two callbacks append under one mutex and then signal one
 * condition variable, on which the wait methods block until enough entries exist or the timeout
 * passes. The callbacks hold a plain pointer to the recorder, so it must outlive whatever calls
 * them.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "EngineCore/DeviceState.hpp"
#include "EngineCore/SampleBuffer.hpp"
#include "EngineCore/SampleTime.hpp"

namespace corvane::engine::testing {

// Collects what a radio delivers: blocks (with a copy of their floats or bytes) and state changes.
class PlaybackRecorder {
public:
    struct Block {
        std::ptrdiff_t count = 0;
        std::uint64_t index = 0;
        std::vector<unsigned char> bytes;
    };

    // Runs inside each delivery before it is recorded (a stall, a clock step).
    std::function<void(std::size_t blockNumber)> onBlock;

    auto delivery() {
        return [this](const SampleBuffer& buffer, const SampleTime& time) {
            std::size_t number;
            {
                std::lock_guard guard(mutex_);
                number = blocks_.size();
            }
            // The hook runs with the mutex released, so it may stall or call blocks() without
            // blocking the waiting test. Its number counts from 0 and matches the block's position
            // as long as deliveries come one at a time.
            if (onBlock)
                onBlock(number);
            const auto bytes = buffer.bytes();
            Block block{buffer.count, time.sampleIndex,
                        std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                   reinterpret_cast<const unsigned char*>(bytes.data()) +
                                                       bytes.size())};
            {
                std::lock_guard guard(mutex_);
                blocks_.push_back(std::move(block));
            }
            changed_.notify_all();
        };
    }

    auto stateCallback() {
        return [this](DeviceState state) {
            {
                std::lock_guard guard(mutex_);
                states_.push_back(state);
            }
            changed_.notify_all();
        };
    }

    bool waitForBlocks(std::size_t n, std::chrono::seconds timeout = std::chrono::seconds(20)) {
        std::unique_lock guard(mutex_);
        // The predicate is tested first, so blocks recorded before the call count too; false means
        // the timeout passed with fewer than n.
        return changed_.wait_for(guard, timeout, [&] { return blocks_.size() >= n; });
    }

    bool waitForStates(std::size_t n, std::chrono::seconds timeout = std::chrono::seconds(20)) {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, timeout, [&] { return states_.size() >= n; });
    }

    std::vector<Block> blocks() const {
        std::lock_guard guard(mutex_);
        return blocks_;
    }

    std::vector<DeviceState> states() const {
        std::lock_guard guard(mutex_);
        return states_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Block> blocks_;
    std::vector<DeviceState> states_;
};

} // namespace corvane::engine::testing
