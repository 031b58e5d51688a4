/*
 * Writes arrive through enqueue() into one slot per key, and the applying side takes the pending
 * slots as a batch and works through it with mutex_ released, so a slow apply does not hold up the
 * reader. In run() the calling thread reads while a helper thread flushes after each pause; the
 * last flush happens on the calling thread once the helper has been joined. The batch is read
 * without the lock, so only one thread at a time may flush.
 */
#include "CorvaneServer/WriteCoalescer.hpp"

#include <exception>
#include <thread>
#include <utility>

#include "EngineCore/EngineError.hpp"
#include "EngineCore/Hashing.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/ThreadName.hpp"
#include "common/ThreadStart.hpp"

namespace corvane::server {

namespace v1 = corvane::v1;

WriteCoalescer::WriteCoalescer(ApplyWrite apply, EmitRejection reject, std::chrono::milliseconds pause)
    : apply_(std::move(apply)), reject_(std::move(reject)), pause_(pause) {}

WriteCoalescer::~WriteCoalescer() = default;

std::size_t WriteCoalescer::KeyHash::operator()(const KeyView& key) const noexcept {
    std::size_t hash = 0;
    engine::hashField(hash, key.target);
    engine::hashField(hash, key.param);
    engine::hashField(hash, key.element);
    return hash;
}

void WriteCoalescer::enqueue(v1::ParamWrite&& write) {
    std::lock_guard lock(mutex_);
    ++received_;
    KeyView key = wire::paramKeyOf(write);
    Slot* slot = nullptr;
    if (auto found = index_.find(key); found != index_.end()) {
        slot = found->second;
    } else {
        auto fresh = std::make_unique<Slot>();
        fresh->target.assign(key.target);
        fresh->param = key.param;
        fresh->element.assign(key.element);
        slot = fresh.get();
        slots_.push_back(std::move(fresh));
        // Keyed on the slot's own texts, since the write that the first key was read from is about
        // to be moved.
        index_.emplace(KeyView{slot->target, slot->param, slot->element}, slot);
    }
    // A slot stands in order_ once: A=1, B=2, A=3 within one batch apply as A=3, then B=2, with
    // three writes received and two applied.
    if (!slot->pending) {
        slot->pending = true;
        order_.push_back(slot);
    }
    slot->newest = std::move(write); // a swap: no copy, no allocation
}

void WriteCoalescer::enqueue(const v1::ParamWrite& write) {
    enqueue(v1::ParamWrite(write));
}

void WriteCoalescer::takeBatch() {
    std::lock_guard lock(mutex_);
    batch_.clear();
    for (Slot* slot : order_) {
        slot->taken = std::move(slot->newest);
        // From here a write for this key goes to newest and queues the slot again, without
        // touching the message being applied.
        slot->pending = false;
        batch_.push_back(slot);
    }
    order_.clear();
    if (slots_.size() > kRetainedKeys)
        dropIdleSlotsLocked();
}

// The caller holds mutex_ and has cleared pending on every slot, so the flag can serve as a keep
// mark here. With 1025 slots and 10 in the batch, the other 1015 go.
void WriteCoalescer::dropIdleSlotsLocked() {
    // The slots of the batch just taken stay; every other one is neither pending nor in use.
    for (Slot* slot : batch_)
        slot->pending = true;
    std::erase_if(slots_, [this](const std::unique_ptr<Slot>& slot) {
        if (slot->pending)
            return false;
        // Must come before the slot is freed: the index key points into its texts.
        index_.erase(KeyView{slot->target, slot->param, slot->element});
        return true;
    });
    // A mark left set would keep the next write of that key out of order_, and it would never be
    // applied.
    for (Slot* slot : batch_)
        slot->pending = false;
}

void WriteCoalescer::flush() {
    takeBatch();
    for (Slot* slot : batch_)
        applyOne(slot->taken);
    batch_.clear();
}

void WriteCoalescer::applyOne(const v1::ParamWrite& write) {
    v1::WriteRejected rejected;
    try {
        apply_(write);
        std::lock_guard lock(mutex_);
        ++applied_;
        return;
    } catch (const engine::EngineError& error) {
        rejected.mutable_error()->set_code(error.code());
        rejected.mutable_error()->set_message(error.message());
        rejected.mutable_error()->set_target(error.target());
    } catch (const std::exception& error) {
        rejected.mutable_error()->set_code(engine::EngineError::Code::internalError);
        rejected.mutable_error()->set_message(error.what());
    } catch (...) {
        rejected.mutable_error()->set_code(engine::EngineError::Code::internalError);
        rejected.mutable_error()->set_message("unexpected error");
    }
    rejected.set_tag(write.tag());
    // A std::exception from publishing is logged and goes no further, so the rest of the batch is
    // still applied.
    try {
        reject_(rejected);
    } catch (const std::exception& error) {
        engine::logger("corvane.daemon")
            ->error("write {} to {} was refused and the refusal could not be published: {}", write.tag(),
                    write.target_id(), error.what());
    }
}

void WriteCoalescer::applyLoop(std::stop_token stop) {
    engine::setCurrentThreadName("corv-writes");
    for (;;) {
        {
            std::unique_lock lock(wakeMutex_);
            wake_.wait_for(lock, stop, pause_,
                           [this] { return readingDone_.load(std::memory_order_acquire); });
        }
        // The final batch is the caller's, after this thread has ended.
        if (readingDone_.load(std::memory_order_acquire) || stop.stop_requested())
            return;
        flush();
    }
}

v1::WriteSummary WriteCoalescer::run(const ReadWrite& read, const engine::JThreadStart& startHelper) {
    readingDone_.store(false, std::memory_order_release);
    std::jthread loop;
    // No helper thread: each write is applied as soon as it is read.
    engine::threadStartFailure(
        [&] { loop = engine::startJThread(startHelper, [this](std::stop_token stop) { applyLoop(stop); }); });
    v1::ParamWrite write;
    try {
        while (read(write)) {
            enqueue(std::move(write));
            if (!loop.joinable())
                flush();
        }
    } catch (...) {
        // A broken stream ends the reading like a normal end; what was read is still applied.
    }
    {
        // Set under wakeMutex_ so that it cannot fall between the helper's check and its wait,
        // which would cost a full pause.
        std::lock_guard lock(wakeMutex_);
        readingDone_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
    if (loop.joinable()) {
        loop.request_stop();
        loop.join();
    }
    flush();
    return summary();
}

// Writes that were refused or replaced by a newer one count as received only.
v1::WriteSummary WriteCoalescer::summary() const {
    std::lock_guard lock(mutex_);
    v1::WriteSummary summary;
    summary.set_writes_received(received_);
    summary.set_writes_applied(applied_);
    return summary;
}

} // namespace corvane::server
