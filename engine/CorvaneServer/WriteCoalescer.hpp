#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/ThreadStart.hpp"
#include "corvane/v1/control.pb.h"
#include "wire/ParamKey.hpp"

namespace corvane::server {

// Serves one WriteParams call: holds only the newest write per target, parameter and gain element and
// applies what it holds every 20 ms, in the order the keys first arrived, so a dragged slider moves the
// radio at most once per key per batch and always to its latest value. Refusals are handed on by tag.
class WriteCoalescer {
public:
    // Applies one write on the writer's behalf; a refusal is thrown as EngineError.
    using ApplyWrite = std::function<void(const corvane::v1::ParamWrite&)>;
    // Publishes a refusal (as a write_rejected event caused by the writer, with no capture).
    using EmitRejection = std::function<void(const corvane::v1::WriteRejected&)>;
    // Reads the call's next write into its argument; false once the stream is over (half-close,
    // cancellation or a broken stream alike).
    using ReadWrite = std::function<bool(corvane::v1::ParamWrite&)>;

    static constexpr std::chrono::milliseconds kPause{20};
    // Keys kept between batches for reuse; beyond this many, keys not written since the last batch go.
    static constexpr std::size_t kRetainedKeys = 1024;

    // `pause`: the wait between the end of one batch and the next look.
    WriteCoalescer(ApplyWrite apply, EmitRejection reject, std::chrono::milliseconds pause = kPause);
    ~WriteCoalescer();
    WriteCoalescer(const WriteCoalescer&) = delete;
    WriteCoalescer& operator=(const WriteCoalescer&) = delete;

    // Keeps the write as the newest of its key. The moved-from form costs no allocation once its key has
    // been seen: the caller's message is swapped with the older write it replaces and may be reused.
    void enqueue(corvane::v1::ParamWrite&& write);
    void enqueue(const corvane::v1::ParamWrite& write);

    // Applies what is held now, one write after another. Not while run() is running: it flushes itself.
    void flush();

    // Reads the stream on the calling thread while a helper thread applies a batch after each pause;
    // when the stream is over, applies what is left and answers the counts. Never throws. startHelper
    // starts the helper (a plain std::jthread when empty); without one, each write is applied as
    // soon as it is read.
    corvane::v1::WriteSummary run(const ReadWrite& read, const engine::JThreadStart& startHelper = {});

    // Writes read and writes applied so far.
    corvane::v1::WriteSummary summary() const;

private:
    using KeyView = corvane::wire::ParamKeyView;
    struct KeyHash {
        std::size_t operator()(const KeyView& key) const noexcept;
    };
    // One key's writes. Slots live on the heap so that their key texts, which the index points into,
    // never move, and so that the applying thread can read `taken` while the reader fills `newest`.
    struct Slot {
        std::string target;
        int param = 0;
        std::string element;
        corvane::v1::ParamWrite newest; // under mutex_
        corvane::v1::ParamWrite taken;  // the applying side's copy of the batch it works on
        bool pending = false;           // under mutex_
    };

    void takeBatch();
    void applyOne(const corvane::v1::ParamWrite& write);
    void dropIdleSlotsLocked();
    void applyLoop(std::stop_token stop);

    const ApplyWrite apply_;
    const EmitRejection reject_;
    const std::chrono::milliseconds pause_;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::unordered_map<KeyView, Slot*, KeyHash> index_;
    std::vector<Slot*> order_; // pending slots in their keys' order of first arrival since the last batch
    std::uint64_t received_ = 0;
    std::uint64_t applied_ = 0;

    // Only the applying side (the loop thread, then the final flush after it ended) uses this.
    std::vector<Slot*> batch_;

    std::atomic<bool> readingDone_{false};
    std::mutex wakeMutex_;
    std::condition_variable_any wake_;
};

} // namespace corvane::server
