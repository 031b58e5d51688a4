/*
 * Runs the control side of one channel: settings and sinks are kept under mutex_, and whole DSP
 * cores are handed to the DSP thread through slot_. A new offset, bandwidth, mode, centre or
 * capture rate needs a new core, while squelch, AGC and sink changes go to the running one. A
 * channel whose slice no longer fits is parked with an empty slot, and keeps its settings, sinks
 * and absolute frequency until a later move or update brings it back.
 */
#include "EngineCore/Channels/DefaultChannelEngine.hpp"

#include "EngineCore/DSP/Mixers/ChannelPlan.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Sinks/PCMOnlyAudioSink.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace corvane::engine {

DefaultChannelEngine::DefaultChannelEngine(const ChannelID& id, const CaptureID& captureID,
                                           std::uint64_t captureRate, std::uint64_t centerHz,
                                           const ChannelConfig& config,
                                           std::shared_ptr<const BandFloor> floor)
    : id_(id), captureID_(captureID), telemetryQueue_(std::make_shared<ChannelTelemetryQueue>(64)),
      transmission_(std::make_shared<ChannelTransmission>(telemetryQueue_)),
      hub_(std::make_shared<TelemetryHub>()), floor_(std::move(floor)), currentConfig_(config),
      captureRate_(captureRate), centerHz_(centerHz),
      absoluteHz_(static_cast<std::int64_t>(centerHz) + config.offsetHz) {
    // Built before the tasks start, so a config the core refuses throws with no task running.
    std::shared_ptr<ChannelDSPCore> core = buildCore(config);
    audioRate_.store(core->audioRate(), std::memory_order_release);
    slot_ = std::make_shared<ChannelSlot>(core, transmission_);
    drainTask_ = std::make_unique<TelemetryDrainTask>(id_, telemetryQueue_, hub_);
    subAudibleTask_ = SubAudibleTask::forCore(core, captureID_, id_, hub_);
}

DefaultChannelEngine::~DefaultChannelEngine() {
    // Without close() the tasks would outlive the engine; their own destructors stop them.
    subAudibleTask_.reset();
    drainTask_.reset();
}

std::shared_ptr<ChannelDSPCore> DefaultChannelEngine::buildCore(const ChannelConfig& config) const {
    // Each core gets the same queue and transmission, which lets a new core close the squelch its
    // predecessor left open.
    return std::make_shared<ChannelDSPCore>(captureRate_, config, telemetryQueue_,
                                            ChannelDSPCore::defaultMaxBlock, floor_, transmission_);
}

bool DefaultChannelEngine::fits(std::int64_t offsetHz, std::uint32_t bandwidthHz,
                                std::uint64_t captureRate) noexcept {
    // Halves are taken as doubles, so an odd width keeps its half hertz. At 2,000,000 S/s a
    // 200,000 Hz channel fits at offsets from -900,000 to 900,000, both ends included.
    const double h = static_cast<double>(captureRate) / 2;
    const double b = static_cast<double>(bandwidthHz) / 2;
    const auto offset = static_cast<double>(offsetHz);
    return offset - b >= -h && offset + b <= h;
}

ChannelConfig DefaultChannelEngine::config() {
    std::lock_guard lock(mutex_);
    return currentConfig_;
}

ChannelState DefaultChannelEngine::state() {
    std::lock_guard lock(mutex_);
    return currentState_;
}

std::vector<std::shared_ptr<AudioSink>> DefaultChannelEngine::sinks() {
    std::lock_guard lock(mutex_);
    return sinkTable_;
}

std::uint64_t DefaultChannelEngine::blocksProcessed() const {
    // The count belongs to the core: it starts again from 0 after a rebuild and reads 0 while the
    // slot is empty.
    const std::shared_ptr<ChannelDSPCore> core = slot_->load();
    return core ? core->blocks() : 0;
}

void DefaultChannelEngine::rebuild(const ChannelConfig& config, std::unique_ptr<SubAudibleTask>& retired) {
    // Built before anything is committed, so a core or a tone watcher that cannot be made changes
    // nothing.
    std::shared_ptr<ChannelDSPCore> core = buildCore(config);
    std::unique_ptr<SubAudibleTask> task = SubAudibleTask::forCore(core, captureID_, id_, hub_, threadStart_);
    // Set before the core reaches the slot, so its first block already goes to the attached sinks.
    core->setSinks(sinkTable_);
    currentConfig_ = config;
    // A rebuild from update() may retune the channel, so the frequency that later moves hold on to
    // is set anew; one from moved() arrives at the same value.
    absoluteHz_ = static_cast<std::int64_t>(centerHz_) + config.offsetHz;
    audioRate_.store(core->audioRate(), std::memory_order_release);
    slot_->store(core);
    if (subAudibleTask_)
        subAudibleTask_->cancel();
    // Handed to the caller, whose variable outlives its lock, so the old task is not destroyed
    // under mutex_.
    retired = std::move(subAudibleTask_);
    subAudibleTask_ = std::move(task);
    currentState_ = ChannelState::active;
}

void DefaultChannelEngine::setThreadStart(JThreadStart start) {
    std::lock_guard lock(mutex_);
    threadStart_ = std::move(start);
}

void DefaultChannelEngine::update(const ChannelConfig& config) {
    std::unique_ptr<SubAudibleTask> retired; // joined after the lock is released
    Lock lock(mutex_);
    if (closed_)
        throw EngineError::channelNotFound(id_.string());
    const bool changed = config.offsetHz != currentConfig_.offsetHz ||
                         config.bandwidthHz != currentConfig_.bandwidthHz ||
                         config.mode != currentConfig_.mode;
    // Checked before anything is stored, so a refused switch leaves the running core and the
    // settings as they were. attach() applies the same two rules to a channel already in raw IQ.
    if (config.mode == DemodMode::rawIQ) {
        const auto isPCMOnly = [](const auto& sink) { return dynamic_cast<PCMOnlyAudioSink*>(sink.get()); };
        const auto isDemod = [](const auto& sink) { return sink->tap() == AudioTap::demod; };
        if (std::any_of(sinkTable_.begin(), sinkTable_.end(), isPCMOnly))
            throw EngineError::invalidArgument(
                "cannot switch to raw IQ while a system audio sink is attached", id_.string());
        if (std::any_of(sinkTable_.begin(), sinkTable_.end(), isDemod))
            throw EngineError::invalidArgument("cannot switch to raw IQ while a demod tap is attached",
                                               id_.string());
    }
    if (!changed) {
        // The running core is kept, with its signal history and any open transmission. A parked
        // channel only stores the values, and the next rebuild uses them.
        if (const std::shared_ptr<ChannelDSPCore> core = slot_->load()) {
            core->setSquelch(config.squelchDB);
            core->setAGC(config.agc);
        }
        currentConfig_ = config;
        return;
    }
    ChannelPlan::plan(captureRate_, config.mode, config.bandwidthHz);
    if (config.bandwidthHz < 1 || config.bandwidthHz > captureRate_)
        throw EngineError::invalidArgument(
            fmt::format("bandwidth {} Hz must be in 1...{}", config.bandwidthHz, captureRate_), id_.string());
    // A parked channel may take a new bandwidth or mode at its old offset, and absoluteHz_ stays
    // right because the offset is the same. A new offset goes through the span check and, if it
    // fits, makes the channel active again.
    if (config.offsetHz == currentConfig_.offsetHz && !slot_->load()) {
        currentConfig_ = config; // parked: not checked against the span until it moves
        return;
    }
    // With 2,000,000 S/s, a 200,000 Hz channel at offset 950,000 reaches 1,050,000, past the edge
    // at 1,000,000, and is refused.
    if (!fits(config.offsetHz, config.bandwidthHz, captureRate_))
        throw EngineError::offsetOutOfCapture(config.offsetHz, "");
    rebuild(config, retired);
}

void DefaultChannelEngine::attach(std::shared_ptr<AudioSink> sink) {
    std::lock_guard lock(mutex_);
    if (closed_)
        throw EngineError::channelNotFound(id_.string());
    if (currentConfig_.mode == DemodMode::rawIQ) {
        if (dynamic_cast<PCMOnlyAudioSink*>(sink.get()))
            throw EngineError::invalidArgument("system audio requires a demodulated channel", id_.string());
        if (sink->tap() == AudioTap::demod)
            throw EngineError::invalidArgument("the demod tap requires a demodulated channel", id_.string());
    }
    // A parked channel accepts sinks too; they wait in sinkTable_ until rebuild() gives them to a
    // core.
    sinkTable_.push_back(std::move(sink));
    if (const std::shared_ptr<ChannelDSPCore> core = slot_->load())
        core->setSinks(sinkTable_);
}

void DefaultChannelEngine::detach(const SinkID& id) {
    std::shared_ptr<AudioSink> removed;
    {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(sinkTable_.begin(), sinkTable_.end(),
                                     [&](const auto& sink) { return sink->id() == id; });
        if (it == sinkTable_.end())
            return;
        removed = *it;
        sinkTable_.erase(it);
        if (const std::shared_ptr<ChannelDSPCore> core = slot_->load())
            core->setSinks(sinkTable_);
    }
    // Closed after mutex_ is released, so other calls on the engine need not wait for the sink.
    // `removed` keeps it alive once the table has let go.
    removed->close();
}

void DefaultChannelEngine::moved(std::uint64_t newCenterHz, std::unique_ptr<SubAudibleTask>& retired) {
    if (closed_)
        return; // a closed channel never runs a core again
    centerHz_ = newCenterHz;
    // The absolute frequency never changes on a move; the offset follows it, even when parked.
    ChannelConfig config = currentConfig_;
    // Computed from absoluteHz_ and not from the old offset, so repeated moves add no drift. A
    // channel at 99,975,000 Hz has offset -25,000 under a centre of 100,000,000 and -125,000 under
    // 100,100,000.
    config.offsetHz = absoluteHz_ - static_cast<std::int64_t>(newCenterHz);
    if (fits(config.offsetHz, config.bandwidthHz, captureRate_)) {
        try {
            rebuild(config, retired);
            return;
        } catch (const std::exception&) {
            // parked below
        }
    }
    // The offset is stored even though it lies outside the span or its core could not be built, so
    // config() still matches the new centre.
    currentConfig_ = config;
    slot_->store(nullptr);
    if (subAudibleTask_)
        subAudibleTask_->cancel();
    retired = std::move(subAudibleTask_);
    currentState_ = ChannelState::outOfCapture;
}

void DefaultChannelEngine::captureMoved(std::uint64_t newCenterHz) {
    // Declared before the lock and so destroyed after it, which ends the old task with mutex_
    // free.
    std::unique_ptr<SubAudibleTask> retired;
    Lock lock(mutex_);
    moved(newCenterHz, retired);
}

void DefaultChannelEngine::captureRateChanged(std::uint64_t captureRate) {
    std::unique_ptr<SubAudibleTask> retired;
    Lock lock(mutex_);
    if (closed_)
        return;
    captureRate_ = captureRate;
    // The centre is the same, so the offset is too; the call tests the fit at the new rate and
    // then rebuilds or parks. A higher rate can bring a parked channel back.
    moved(centerHz_, retired);
}

void DefaultChannelEngine::captureStreamRestarted() {
    std::lock_guard lock(mutex_);
    if (const std::shared_ptr<ChannelDSPCore> core = slot_->load())
        core->reset(); // the DSP thread is drained
}

void DefaultChannelEngine::close() {
    std::vector<std::shared_ptr<AudioSink>> taken;
    std::unique_ptr<SubAudibleTask> retired;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        // Set first under the lock: a second close() returns at once, and later moves, updates and
        // attaches find the channel closed.
        closed_ = true;
        slot_->store(nullptr);
        // Takes the whole list, so the sinks are closed below without the lock and a later
        // detach() finds none of them.
        taken.swap(sinkTable_);
        if (subAudibleTask_)
            subAudibleTask_->cancel();
        retired = std::move(subAudibleTask_);
    }
    for (const auto& sink : taken)
        sink->close();
    retired.reset();
    // Must come before join(): it ends the poke stream the drain task waits on, and without it the
    // join could wait forever.
    telemetryQueue_->finish();
    drainTask_->join();
}

} // namespace corvane::engine
