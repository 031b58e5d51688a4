/*
 * Moves radio blocks into a ring for a second thread, under a sample index that stays contiguous
 * when the radio restarts. deliver works out a block's index range, moves the delivered end past
 * it, publishes an anchor if one is pending, then meters and converts the samples slot by slot.
 * Samples that find no slot are logged as a gap and keep their indices, so a loss never shifts
 * later blocks. The two threads share the ring, some atomics and two tables swapped under a lock;
 * one running flag starts and ends the second thread.
 */
#include "EngineCore/Capture/CaptureDSPCore.hpp"

#include "EngineCore/Capture/CaptureDSPThread.hpp"

#include "EngineCore/DSP/Kernels/Kernels.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Precondition.hpp"
#include "EngineCore/Signpost.hpp"
#include "EngineCore/WallClock.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <optional>

namespace corvane::engine {

CaptureDSPCore::CaptureDSPCore(const CaptureID& captureID, std::uint64_t sampleRate, std::uint64_t centerHz)
    : captureID_(captureID), ring_(ringSlots, blockSize), gaps_(std::make_shared<CaptureGapLog>()),
      sampleRate_(sampleRate), centerHz_(centerHz),
      anchorStream_(std::make_shared<CaptureAnchorStream>()), currentAnchor_{0, sampleRate, 0},
      channelSlots_(std::make_shared<const ChannelSlots>()), taps_(std::make_shared<const Taps>()),
      threadName_(threadName(captureID)), captureText_(captureID.string()) {
    // VOLK's dispatcher may read a per-user file on a kernel's first call: make that call here, not
    // on the radio's real-time thread.
    alignas(64) std::array<std::int8_t, 64> bytes{};
    alignas(64) std::array<std::int16_t, 64> words{};
    alignas(64) std::array<float, 64> out{};
    Kernels::convertCS8(bytes.data(), out.data(), 64);
    // One element past the 64-byte boundary, so the unaligned case runs too; 63 values end exactly
    // at the array's end.
    Kernels::convertCS8(bytes.data() + 1, out.data() + 1, 63);
    Kernels::convertCS16(words.data(), out.data(), 64);
    Kernels::convertCS16(words.data() + 1, out.data() + 1, 63);
}

void CaptureDSPCore::deliver(const SampleBuffer& buffer, const SampleTime& time) noexcept {
    const Signpost::Token interval = Signpost::begin(Signpost::Name::blockIngest);
    if (buffer.format == SampleFormat::f32) {
        // Returns before needsAnchor_ is touched, so a pending re-base waits for the next accepted
        // block, and the index does not advance.
        unsupportedBlocks_.fetch_add(1, std::memory_order_relaxed);
        Signpost::end(Signpost::Name::blockIngest, interval);
        return;
    }
    const std::int64_t n = buffer.count;
    precondition(n >= 0, "a radio delivered a negative sample count");
    precondition(n == 0 || buffer.base != nullptr, "a radio delivered samples without memory");
    blocksReceived_.fetch_add(1, std::memory_order_relaxed);

    // Index arithmetic is modulo 2^64: across runs the capture index continues where the last
    // run ended, whatever index the radio restarts at.
    const bool rebase = needsAnchor_.exchange(false, std::memory_order_acq_rel);
    if (rebase) {
        // With a last end of 5000, a radio restarting at 0 gets base 5000. One restarting at 7000
        // gets 5000 - 7000, which wraps, and adding 7000 back gives 5000 again. The first run
        // starts at 0, because the last end does.
        indexBase_.store(lastDeliveredEnd_.load(std::memory_order_relaxed) - time.sampleIndex,
                         std::memory_order_relaxed);
    }
    const std::uint64_t first = time.sampleIndex + indexBase_.load(std::memory_order_relaxed);
    const std::uint64_t end = first + static_cast<std::uint64_t>(n);
    lastDeliveredEnd_.store(end, std::memory_order_release);
    if (rebase) {
        publishAnchor(first, static_cast<std::uint64_t>(n));
    }
    // cf32 is copied and metered in one pass over the samples; the block's level is published
    // before its last ring slot, as for the other formats, so a reader of that slot sees it.
    const bool fused = buffer.format == SampleFormat::cf32;
    const auto* floats = static_cast<const float*>(buffer.base);
    RailCount rails;
    // False while level_ is still owed this block's reading. A cf32 block that is empty or cut
    // short by a full ring never reaches its last slot, so the check after the loop reports it
    // instead.
    bool observed = !fused;
    auto add = [&rails](const RailCount& more) {
        rails.clipped += more.clipped;
        rails.peak = std::max(rails.peak, more.peak);
    };
    if (!fused) {
        meter(buffer, end);
    }

    // A block of 40000 samples starting at index 100000 fills three slots of 16384, 16384 and 7232
    // samples, stamped 100000, 116384 and 132768. An empty block takes no slot.
    for (std::int64_t t = 0; t < n;) {
        const std::int64_t k = std::min(n - t, blockSize);
        const std::optional<BlockRing::Slot> slot = ring_.acquire();
        if (!slot) {
            // The ring counted the overrun; the rest of the block is lost.
            gaps_->dropped(first + static_cast<std::uint64_t>(t), static_cast<std::uint64_t>(n - t));
            if (fused) {
                // The lost samples are still metered, so the level covers the whole block, as it
                // does for the other formats.
                add(Kernels::countAtRailsCF32(floats + 2 * t, 2 * (n - t)));
            }
            break;
        }
        auto* out = static_cast<float*>(slot->buffer.base);
        if (fused) {
            add(Kernels::copyCountingRailsCF32(floats + 2 * t, out, 2 * k));
            if (t + k == n) {
                level_.observe(rails.clipped, rails.peak, n, end, sampleRate());
                observed = true;
            }
        } else {
            convert(buffer, t, k, out);
        }
        gaps_->delivered();
        ring_.commit(slot->index, k, SampleTime{time.captureID, first + static_cast<std::uint64_t>(t)});
        t += k;
    }
    if (!observed) {
        level_.observe(rails.clipped, rails.peak, n, end, sampleRate());
    }
    Signpost::end(Signpost::Name::blockIngest, interval);
}

void CaptureDSPCore::meter(const SampleBuffer& buffer, std::uint64_t end) noexcept {
    const std::int64_t values = 2 * buffer.count;
    RailCount rails;
    switch (buffer.format) {
    case SampleFormat::cu8:
        rails = Kernels::countAtRailsCU8(static_cast<const std::uint8_t*>(buffer.base), values);
        break;
    case SampleFormat::cs8:
        rails = Kernels::countAtRailsCS8(static_cast<const std::int8_t*>(buffer.base), values);
        break;
    case SampleFormat::cs16:
        rails = Kernels::countAtRailsCS16(static_cast<const std::int16_t*>(buffer.base), values);
        break;
    case SampleFormat::cf32:
        rails = Kernels::countAtRailsCF32(static_cast<const float*>(buffer.base), values);
        break;
    case SampleFormat::f32:
        return;
    }
    level_.observe(rails.clipped, rails.peak, buffer.count, end, sampleRate());
}

// from and count are in complex samples, while the kernels take single values. The cast comes
// before the offset, so that it steps in elements: from 16384 skips 32768 values, which is 65536
// bytes for cs16. out is the start of a slot and takes no offset.
void CaptureDSPCore::convert(const SampleBuffer& buffer, std::int64_t from, std::int64_t count,
                             float* out) noexcept {
    const std::int64_t offset = 2 * from;
    const std::int64_t values = 2 * count;
    switch (buffer.format) {
    case SampleFormat::cu8:
        Kernels::convertCU8(static_cast<const std::uint8_t*>(buffer.base) + offset, out, values);
        break;
    case SampleFormat::cs8:
        Kernels::convertCS8(static_cast<const std::int8_t*>(buffer.base) + offset, out, values);
        break;
    case SampleFormat::cs16:
        Kernels::convertCS16(static_cast<const std::int16_t*>(buffer.base) + offset, out, values);
        break;
    case SampleFormat::cf32:
        std::memcpy(out, static_cast<const float*>(buffer.base) + offset,
                    static_cast<std::size_t>(values) * sizeof(float));
        break;
    case SampleFormat::f32:
        break;
    }
}

void CaptureDSPCore::publishAnchor(std::uint64_t first, std::uint64_t count) noexcept {
    // Read once, so that the offset and the rate stored in the anchor agree even if setSampleRate
    // runs meanwhile.
    const std::uint64_t rate = sampleRate();
    const std::int64_t now = WallClock::nowNs();
    // The newest sample of the block is taken to have arrived now.
    const auto offset =
        rate == 0
            ? std::int64_t{0}
            : static_cast<std::int64_t>(static_cast<double>(first + count) / static_cast<double>(rate) * 1e9);
    // The time is projected back to capture index 0, not to this block's start. At 2000000 samples
    // per second, a block with first 0 and count 16384 ends 8192000 ns after index 0, so that much
    // is taken off the clock.
    const CaptureAnchor anchor{now - offset, rate, 0};
    {
        std::lock_guard lock(anchorLock_);
        currentAnchor_ = anchor;
    }
    // Comes after currentAnchor_ is set, so a reader woken by this anchor finds it, or a newer
    // one, through anchor().
    anchorStream_->yield(anchor);
}

void CaptureDSPCore::expectNewAnchor() noexcept {
    // The flag stays up until deliver accepts a block. It also starts out true, so the first run
    // gets its anchor without this call.
    needsAnchor_.store(true, std::memory_order_release);
    floor_.reset();
    level_.reset();
}

// Until the first accepted block this is the constructor's placeholder: zero time with the initial
// rate.
CaptureAnchor CaptureDSPCore::anchor() const {
    std::lock_guard lock(anchorLock_);
    return currentAnchor_;
}

void CaptureDSPCore::finish() noexcept {
    anchorStream_->finish();
}

CaptureStats CaptureDSPCore::stats() const noexcept {
    // Each counter is loaded on its own while both threads may be running, so the figures can come
    // from slightly different moments.
    return CaptureStats{blocksReceived_.load(std::memory_order_relaxed),
                        blocksProcessed_.load(std::memory_order_relaxed),
                        samplesProcessed_.load(std::memory_order_relaxed),
                        ring_.overruns(),
                        unsupportedBlocks_.load(std::memory_order_relaxed),
                        lastDeliveredEnd_.load(std::memory_order_relaxed)};
}

CaptureDSPCore::~CaptureDSPCore() {
    if (!thread_.joinable())
        return;
    // The running thread's lambda can hold the last reference, and dropping it then runs this
    // destructor on that very thread.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach(); // joining itself would throw and terminate
        return;
    }
    // The flag must fall before the interrupt; the other way round, the thread could wake, still
    // read true and wait again. It drains the ring before it ends, so the join includes that work.
    running_.store(false, std::memory_order_release);
    ring_.interrupt();
    thread_.join();
}

std::string CaptureDSPCore::threadName(const CaptureID& captureID) {
    const std::string ulid = captureID.ulid().string();
    // Four characters of prefix and eleven of the ULID make 15, the longest thread name Linux
    // accepts. A text shorter than eleven characters would make the subtraction wrap and substr
    // throw.
    return "dsp." + ulid.substr(ulid.size() - 11);
}

void CaptureDSPCore::startThread() {
    // Only the caller that turns the flag from false to true goes on. It has to be set before the
    // thread exists, because run loops on it and would otherwise end after one drain.
    if (running_.exchange(true, std::memory_order_acq_rel))
        return;
    if (thread_.joinable())
        thread_.join(); // a previous thread that already ended
    std::optional<std::string> noThread;
    try {
        // The overrun logger's own thread may be the one that cannot start.
        noThread = threadStartFailure([&] {
            CaptureDSPThread::prepare();
            // self is there only to keep the core alive while the thread runs. It is null when no
            // shared_ptr owns the core, and then the owner must outlive the thread.
            thread_ = startJThread(threadStart_, [this, self = weak_from_this().lock()](std::stop_token) {
                CaptureDSPThread::run(*this);
            });
        });
    } catch (...) {
        // Without this, a failed start would leave the flag up and later calls would return early
        // as if a thread were running.
        running_.store(false, std::memory_order_release);
        throw;
    }
    if (noThread) {
        // Not running, so the next start tries again.
        running_.store(false, std::memory_order_release);
        throw EngineError::internalError("capture DSP thread could not start: " + *noThread, captureText_);
    }
    threadStarts_.fetch_add(1, std::memory_order_relaxed);
}

void CaptureDSPCore::stopThread(std::thread::id askedOn) {
    if (!running_.exchange(false, std::memory_order_acq_rel))
        return;
    ring_.interrupt(); // not a wait's whole timeout before the thread sees the flag
    // When the join is skipped, thread_ stays joinable, and the next startThread joins it before
    // starting another.
    if (thread_.joinable() && thread_.get_id() != askedOn)
        thread_.join();
}

void CaptureDSPCore::setChannels(ChannelSlots slots) {
    auto table = std::make_shared<const ChannelSlots>(std::move(slots));
    std::lock_guard lock(tableLock_);
    // The old table ends up in the local, which is declared before the lock and so destroyed after
    // it. Freeing slots therefore never makes the DSP thread wait for the lock.
    channelSlots_.swap(table);
}

// A block already being processed keeps the table it copied, so a removed tap may still get one
// write after this returns.
void CaptureDSPCore::setTaps(Taps taps) {
    auto table = std::make_shared<const Taps>(std::move(taps));
    std::lock_guard lock(tableLock_);
    taps_.swap(table);
}

CaptureDSPCore::Taps CaptureDSPCore::currentTaps() const {
    std::lock_guard lock(tableLock_);
    return *taps_;
}

bool CaptureDSPCore::drainPending(std::int64_t timeoutMs) const {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<std::int64_t>(timeoutMs, 0));
    for (;;) {
        const bool drained = ring_.available() < 1;
        // The ring is read before the flag and the clock, so even a zero or negative time-out gets
        // one real answer, without a sleep.
        if (drained || !isRunning() || std::chrono::steady_clock::now() >= deadline)
            return drained;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace corvane::engine
