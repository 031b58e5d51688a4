/*
 * Drives one radio together with the DSP core, channels and taps it feeds. Samples go from the
 * radio's streaming callback straight into the core, while control calls hold the operation mutex
 * and hand the core whole new channel and tap lists. Fields that queries read are written under
 * both mutexes, so an operation may read them holding only the operation mutex. Whatever leaves
 * the capture is taken out of the core's lists first and closed afterwards.
 */
#include "EngineCore/Capture/DefaultCaptureEngine.hpp"

#include "EngineCore/BlockingWork.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"

#include <algorithm>

namespace corvane::engine {

namespace {
spdlog::logger& captureLog() {
    static const std::shared_ptr<spdlog::logger> log = logger("corvane.capture");
    return *log;
}
} // namespace

// The device must not be null. Its descriptor is read before the pointer is moved from, which
// holds because deviceIDBox_ is declared ahead of device_.
DefaultCaptureEngine::DefaultCaptureEngine(const CaptureID& id, std::shared_ptr<RadioDevice> device,
                                           std::uint64_t centerHz, std::uint64_t sampleRate)
    : id_(id), deviceIDBox_(device->descriptor().id),
      core_(std::make_shared<CaptureDSPCore>(id, sampleRate, centerHz)), device_(std::move(device)),
      centerHz_(centerHz), sampleRate_(sampleRate) {}

DefaultCaptureEngine::~DefaultCaptureEngine() {
    if (!stopped_)
        stop();
}

CaptureSnapshot DefaultCaptureEngine::snapshot() {
    CaptureSnapshot snapshot;
    std::shared_ptr<RadioDevice> device;
    {
        // The copied pointer keeps the radio alive if a rebind replaces it before gains() is
        // called. Anchor and gains are read after the unlock, so they can be newer than the centre
        // and rate beside them.
        std::lock_guard lock(stateMutex_);
        snapshot.centerHz = centerHz_;
        snapshot.sampleRate = sampleRate_;
        snapshot.detached = detached_;
        device = device_;
    }
    snapshot.anchor = core_->anchor();
    snapshot.gains = device->gains();
    return snapshot;
}

// Runs before an operation's first radio call, so a detached capture throws with its state
// unchanged.
void DefaultCaptureEngine::detachedGuard() const {
    bool detached;
    {
        std::lock_guard lock(stateMutex_);
        detached = detached_;
    }
    if (detached)
        throw EngineError::deviceDetached(deviceID().string());
}

void DefaultCaptureEngine::setDetached(bool detached) {
    std::lock_guard lock(stateMutex_);
    detached_ = detached;
}

// Returns shared pointers copied under the lock, so callers can call into the channels without
// holding the state mutex and a channel removed meanwhile stays alive.
std::vector<std::shared_ptr<DefaultChannelEngine>> DefaultCaptureEngine::orderedChannels() const {
    std::lock_guard lock(stateMutex_);
    std::vector<std::shared_ptr<DefaultChannelEngine>> out;
    out.reserve(channelOrder_.size());
    for (const ChannelID& id : channelOrder_) {
        if (const auto it = channelTable_.find(id); it != channelTable_.end())
            out.push_back(it->second);
    }
    return out;
}

std::shared_ptr<DefaultChannelEngine> DefaultCaptureEngine::findChannel(const ChannelID& id) const {
    std::lock_guard lock(stateMutex_);
    const auto it = channelTable_.find(id);
    return it == channelTable_.end() ? nullptr : it->second;
}

void DefaultCaptureEngine::start() {
    std::lock_guard op(operationMutex_);
    if (started_)
        return;
    // Outside the try: when opening fails there is nothing to undo yet.
    device_->open();
    // Set before the remaining steps because beginStreaming does nothing while started_ is false.
    started_ = true;
    try {
        device_->setSampleRate(sampleRate_);
        device_->tune(centerHz_);
        core_->startThread();
        beginStreaming();
    } catch (...) {
        if (streaming_) {
            device_->stopStreaming();
            streaming_ = false;
        }
        stopDSPThread();
        device_->close();
        started_ = false;
        throw;
    }
}

// Needs started_ set and streaming_ clear. The new anchor is requested and the channels reset
// before the radio is told to stream, so the first new block meets both.
void DefaultCaptureEngine::beginStreaming() {
    const bool drained = core_->drainPending(drainTimeoutMs);
    if (!started_ || streaming_)
        return;
    core_->expectNewAnchor();
    // Channels are reset from this thread only when the DSP thread has nothing left to run through
    // them, or is not running at all.
    if (drained || !core_->isRunning()) {
        for (const auto& channel : orderedChannels())
            channel->captureStreamRestarted();
    } else {
        captureLog().warn("channel reset skipped: a block is still in flight after the drain deadline; "
                          "resetting a channel under the DSP thread would race it");
    }
    // The callback holds the core itself and not this engine, so a block delivered late still
    // finds a live core.
    device_->startStreaming(id_, [core = core_](const SampleBuffer& buffer, const SampleTime& time) noexcept {
        core->deliver(buffer, time);
    });
    streaming_ = true;
}

// The caller's thread id is taken while the lambda is built; inside its body, get_id could name
// the thread that does the waiting.
void DefaultCaptureEngine::stopDSPThread() noexcept {
    try {
        // The wait runs elsewhere; a stop asked on the DSP thread itself must still not join it.
        BlockingWork::runOrInline(
            [this, askedOn = std::this_thread::get_id()] { core_->stopThread(askedOn); });
    } catch (...) {
        // Joining cannot usefully fail.
    }
}

void DefaultCaptureEngine::stop() {
    std::lock_guard op(operationMutex_);
    stopped_ = true;
    // The source of blocks goes first, then the core's lists are emptied and the DSP thread is
    // stopped, and only then are channels and taps closed.
    if (streaming_) {
        device_->stopStreaming();
        streaming_ = false;
    }
    if (started_)
        device_->close();
    started_ = false;
    core_->setChannels({});
    core_->setTaps({});
    stopDSPThread();
    for (const auto& channel : orderedChannels())
        channel->close();
    {
        std::lock_guard lock(stateMutex_);
        channelTable_.clear();
        channelOrder_.clear();
    }
    std::vector<std::shared_ptr<CaptureTap>> taps;
    taps.swap(tapTable_);
    for (const auto& tap : taps)
        tap->close();
    core_->finish();
}

void DefaultCaptureEngine::retune(std::uint64_t centerHz) {
    std::lock_guard op(operationMutex_);
    detachedGuard();
    // Tuning comes first: if it throws, the stored centre, the core and the channels all keep the
    // old value.
    device_->tune(centerHz);
    {
        std::lock_guard lock(stateMutex_);
        centerHz_ = centerHz;
    }
    core_->setCenterHz(centerHz);
    for (const auto& channel : orderedChannels())
        channel->captureMoved(centerHz);
}

void DefaultCaptureEngine::setSampleRate(std::uint64_t sampleRate) {
    std::lock_guard op(operationMutex_);
    detachedGuard();
    const bool wasStreaming = streaming_;
    if (wasStreaming) {
        device_->stopStreaming();
        streaming_ = false;
        // Gives blocks taken at the old rate up to 500 ms to be processed before the rate changes.
        core_->drainPending(drainTimeoutMs);
    }
    try {
        device_->setSampleRate(sampleRate);
        {
            std::lock_guard lock(stateMutex_);
            sampleRate_ = sampleRate;
        }
        core_->setSampleRate(sampleRate);
        for (const auto& channel : orderedChannels())
            channel->captureRateChanged(sampleRate);
        if (wasStreaming)
            beginStreaming();
    } catch (...) {
        // One more try at streaming, with whichever rate is stored by now. If that fails with a
        // standard exception too, the capture is marked detached.
        if (wasStreaming) {
            try {
                beginStreaming();
            } catch (const std::exception& error) {
                // Nothing rebinds a radio the registry never lost: keep the cause in the log.
                setDetached(true);
                captureLog().warn("capture {} is detached: streaming did not restart after a sample rate "
                                  "change failed: {}",
                                  id_.string(), error.what());
            }
        }
        // The inner handler has ended by here, so this passes on the error that broke the rate
        // change, not the one from the retry. The caller gets it even when streaming came back.
        throw;
    }
}

void DefaultCaptureEngine::setGain(const std::string& element, const GainValue& value) {
    std::lock_guard op(operationMutex_);
    detachedGuard();
    device_->setGain(element, value);
}

std::shared_ptr<ChannelEngine> DefaultCaptureEngine::addChannel(const ChannelConfig& config) {
    std::lock_guard op(operationMutex_);
    // The floor lives in the core; the channel holds the core through this alias.
    std::shared_ptr<const BandFloor> floor(core_, &core_->floor());
    // Built before either table is touched, so a config that cannot be built throws and leaves the
    // capture as it was.
    auto channel = std::make_shared<DefaultChannelEngine>(ChannelID(), id_, sampleRate_, centerHz_, config,
                                                          std::move(floor));
    {
        std::lock_guard lock(stateMutex_);
        channelTable_.emplace(channel->id(), channel);
        channelOrder_.push_back(channel->id());
    }
    publishChannels();
    return channel;
}

// Hands the core a complete slot list in the order of adding. Callers change the channel tables
// first, since the list is made from them.
void DefaultCaptureEngine::publishChannels() {
    CaptureDSPCore::ChannelSlots slots;
    for (const auto& channel : orderedChannels())
        slots.push_back(channel->slot());
    core_->setChannels(std::move(slots));
}

void DefaultCaptureEngine::removeChannel(const ChannelID& id) {
    std::lock_guard op(operationMutex_);
    std::shared_ptr<DefaultChannelEngine> channel;
    {
        std::lock_guard lock(stateMutex_);
        const auto it = channelTable_.find(id);
        if (it == channelTable_.end())
            return;
        channel = it->second;
        channelTable_.erase(it);
        std::erase(channelOrder_, id);
    }
    // The core's list loses the slot before the channel is closed.
    publishChannels();
    channel->close();
}

std::shared_ptr<ChannelEngine> DefaultCaptureEngine::channel(const ChannelID& id) {
    return findChannel(id);
}

std::vector<std::shared_ptr<ChannelEngine>> DefaultCaptureEngine::channels() {
    const auto ordered = orderedChannels();
    return {ordered.begin(), ordered.end()};
}

void DefaultCaptureEngine::addTap(std::shared_ptr<CaptureTap> tap) {
    std::lock_guard op(operationMutex_);
    tapTable_.push_back(std::move(tap));
    core_->setTaps(tapTable_);
}

void DefaultCaptureEngine::removeTap(const StreamID& id) {
    std::lock_guard op(operationMutex_);
    const auto it =
        std::find_if(tapTable_.begin(), tapTable_.end(), [&](const auto& tap) { return tap->id() == id; });
    if (it == tapTable_.end())
        return;
    // Keeps the tap alive past the erase, so it can be closed once the core has the shorter list.
    const std::shared_ptr<CaptureTap> tap = *it;
    tapTable_.erase(it);
    core_->setTaps(tapTable_);
    tap->close();
}

// Leaves started_ set, which is how deviceRebound knows that the old handle still has to be
// closed.
void DefaultCaptureEngine::deviceLost() {
    std::lock_guard op(operationMutex_);
    setDetached(true);
    if (streaming_) {
        device_->stopStreaming();
        streaming_ = false;
    }
}

void DefaultCaptureEngine::deviceRebound(std::shared_ptr<RadioDevice> device) {
    std::lock_guard op(operationMutex_);
    // The old handle would leak (a driver handle and its reader thread per return): close it
    // first, even when the same radio object comes back.
    if (started_) {
        device_->close();
        started_ = false;
        streaming_ = false;
    }
    const DeviceID newID = device->descriptor().id;
    {
        // The state mutex is needed here because snapshot copies device_ without the operation
        // mutex.
        std::lock_guard lock(stateMutex_);
        device_ = device;
    }
    deviceIDBox_.set(newID);
    // If this throws, the new radio stays bound, the capture stays detached and started_ is false,
    // so a later rebind skips the close above.
    device->open();
    try {
        device->setSampleRate(sampleRate_);
        device->tune(centerHz_);
        // The DSP thread outlives a lost radio, so it is started here only when it is not already
        // running.
        if (!core_->isRunning())
            core_->startThread();
        started_ = true;
        beginStreaming();
    } catch (...) {
        if (streaming_) {
            device->stopStreaming();
            streaming_ = false;
        }
        // Closes the radio but leaves the DSP thread alone, unlike the undo in start.
        device->close();
        started_ = false;
        throw;
    }
    // Reached only when every step succeeded; until then snapshots keep reporting the capture as
    // detached.
    setDetached(false);
}

} // namespace corvane::engine
