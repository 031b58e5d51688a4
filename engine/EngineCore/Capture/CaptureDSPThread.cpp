#include "EngineCore/Capture/CaptureDSPThread.hpp"

#include "EngineCore/Capture/CaptureDSPCore.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/ThreadName.hpp"
#include "EngineCore/WallClock.hpp"

#include "EngineCore/Channels/ChannelSlot.hpp"
#include "EngineCore/DSP/Mixers/ChannelPlan.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <spdlog/async.h>
#include <spdlog/async_logger.h>

#include <algorithm>
#include <array>

namespace corvane::engine {

namespace {

// "corvane.capture" through spdlog's own thread, so that the DSP thread never waits on a log
// file. The shared sink list is the same as the ordinary logger's.
spdlog::logger& plainLogger() {
    static const std::shared_ptr<spdlog::logger> plain = logger("corvane.capture");
    return *plain;
}

struct OverrunLog {
    std::shared_ptr<spdlog::details::thread_pool> pool; // the logger holds it weakly
    std::shared_ptr<spdlog::async_logger> log;
};

spdlog::logger& overrunLogger() {
    // Never destroyed: DSP threads may still report while the process exits.
    static OverrunLog* const made = [] {
        spdlog::logger& plain = plainLogger();
        auto* made = new OverrunLog{std::make_shared<spdlog::details::thread_pool>(256, 1), nullptr};
        made->log =
            std::make_shared<spdlog::async_logger>(plain.name(), plain.sinks().begin(), plain.sinks().end(),
                                                   made->pool, spdlog::async_overflow_policy::overrun_oldest);
        made->log->set_level(spdlog::level::trace); // the plain logger's level decides, per line
        return made;
    }();
    return *made->log;
}

} // namespace

void CaptureDSPThread::prepare() {
    overrunLogger();
}

void CaptureDSPThread::run(CaptureDSPCore& core) noexcept {
    setCurrentThreadName(core.threadName_);
    // Needs CAP_SYS_NICE or RLIMIT_NICE; without them the thread quietly stays at 0.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), preferredNice);
    BlockRing& ring = core.ring_;
    while (core.running_.load(std::memory_order_acquire)) {
        reportOverruns(core);
        ring.wait(waitMs);
        while (const std::optional<BlockRing::Block> block = ring.peek()) {
            process(core, *block);
            ring.release();
        }
    }
    while (const std::optional<BlockRing::Block> block = ring.peek()) {
        process(core, *block);
        ring.release();
    }
}

void CaptureDSPThread::process(CaptureDSPCore& core, const BlockRing::Block& block) noexcept {
    std::shared_ptr<const CaptureDSPCore::ChannelSlots> slots;
    std::shared_ptr<const CaptureDSPCore::Taps> taps;
    {
        std::lock_guard lock(core.tableLock_);
        slots = core.channelSlots_;
        taps = core.taps_;
    }
    const std::int64_t n = block.buffer.count;
    const std::uint64_t rate = core.sampleRate();
    if (n >= floorMinimumBlock && rate != 0)
        core.floor_.observe(block.buffer, block.time, rate);
    processChannels(*slots, block);
    core.ladder_.process(block.buffer, block.time, core.centerHz(), core.sampleRate());
    for (const std::shared_ptr<CaptureTap>& tap : *taps)
        tap->write(block.buffer, block.time);
    core.blocksProcessed_.fetch_add(1, std::memory_order_relaxed);
    core.samplesProcessed_.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
}

void CaptureDSPThread::processChannels(const std::vector<std::shared_ptr<ChannelSlot>>& slots,
                                       const BlockRing::Block& block) noexcept {
    // The first channels of the table may share first stages: a band's first core (its leader)
    // makes the block's band once, and every core of that band runs from it. Fixed arrays, so that
    // nothing is allocated per block; channels past them run on their own.
    std::array<std::shared_ptr<ChannelDSPCore>, maxSharingChannels> cores;
    std::array<std::size_t, maxSharingChannels> leader{};
    std::array<std::int64_t, maxSharingChannels> members{};
    std::array<SampleBuffer, maxSharingChannels> bands;
    const std::size_t sharing = std::min(slots.size(), maxSharingChannels);
    for (std::size_t i = 0; i < sharing; ++i) {
        cores[i] = slots[i]->load();
        leader[i] = i;
        if (!cores[i] || !cores[i]->front())
            continue;
        for (std::size_t j = 0; j < i; ++j) {
            if (cores[j] && cores[j]->captureRate() == cores[i]->captureRate() &&
                cores[j]->front() == cores[i]->front()) {
                leader[i] = leader[j];
                break;
            }
        }
        ++members[leader[i]];
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const std::shared_ptr<ChannelDSPCore> channel = i < sharing ? std::move(cores[i]) : slots[i]->load();
        if (!channel) {
            if (slots[i]->transmission())
                slots[i]->transmission()->noCore();
            continue;
        }
        if (i < sharing && members[leader[i]] >= ChannelPlan::frontMinimumChannels) {
            if (leader[i] == i)
                bands[i] = channel->runFront(block.buffer, block.time);
            channel->process(block.buffer, block.time, bands[leader[i]]);
        } else {
            channel->process(block.buffer, block.time);
        }
    }
}

void CaptureDSPThread::reportOverruns(CaptureDSPCore& core) noexcept {
    const std::int64_t total = core.ring_.overruns();
    if (total == core.lastLoggedOverruns_.load(std::memory_order_relaxed))
        return;
    const std::int64_t now = WallClock::realNowNs();
    // The first overrun after the start is reported at once (the last report time is 0).
    if (now - core.lastOverrunLogNs_.load(std::memory_order_relaxed) < overrunReportIntervalNs)
        return;
    core.lastOverrunLogNs_.store(now, std::memory_order_relaxed);
    const std::int64_t previous = core.lastLoggedOverruns_.exchange(total, std::memory_order_relaxed);
    try {
        spdlog::logger& log = overrunLogger();
        if (plainLogger().should_log(spdlog::level::warn))
            log.warn("capture {} ring overrun: {} blocks dropped since last report ({} total)",
                     core.captureText_, total - previous, total);
    } catch (...) {
        // Logging must never take the sample path down.
    }
}

} // namespace corvane::engine
