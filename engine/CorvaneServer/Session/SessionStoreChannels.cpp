/*
 * Keeps the session's table of channels in step with the capture engines that run them, and tells
 * clients of each change through the event log. Creating a channel adds it to its capture's engine
 * first, then registers an entry under mutex_; destroying one marks the entry, detaches its sinks,
 * removes it from the engine and erases the entry last. Calls into the engines run without mutex_,
 * so an entry is looked up again after each such gap. Channel events are emitted while mutex_ is
 * held, which keeps their order in line with the table.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include "CorvaneServer/Mapping/ProtoMapping.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server {

using engine::EngineError;

namespace {

// Joins two sources: tuning comes from the engine's config, while the capture, the owner and the
// automatic squelch flag exist only in the store's entry. The state is a separate argument so that
// a removal can be announced with a state the engine did not report. It takes no lock, so an entry
// still in channels_ must be passed with mutex_ held.
corvane::v1::Channel wireChannel(const engine::ChannelID& id, const SessionStore::ChannelEntry& entry,
                                 const engine::ChannelConfig& config, corvane::v1::ChannelState state) {
    corvane::v1::Channel channel;
    channel.set_channel_id(id.string());
    channel.set_capture_id(entry.captureID.string());
    channel.set_offset_hz(config.offsetHz);
    channel.set_bandwidth_hz(config.bandwidthHz);
    channel.set_mode(ProtoMapping::demodMode(config.mode));
    channel.set_squelch_db(config.squelchDB);
    channel.set_agc(ProtoMapping::gainMode(config.agc));
    channel.set_state(state);
    channel.set_persistent(config.persistent);
    channel.set_required_hz(ProtoMapping::requiredHz(config.requiredHz));
    *channel.mutable_owner() = entry.owner.clientInfo();
    channel.set_subaudible_detect(config.subAudibleDetect);
    channel.set_squelch_source(ProtoMapping::squelchSource(config.squelchDB, entry.squelchAuto));
    return channel;
}

corvane::v1::Event channelEvent(corvane::v1::Channel channel) {
    corvane::v1::Event event;
    *event.mutable_channel() = std::move(channel);
    return event;
}

// Gives the detach loop an order that does not depend on how sinks_ iterates. The comparison is
// textual, not numeric: "10" sorts before "2".
template <typename ID> void sortByText(std::vector<ID>& ids) {
    std::sort(ids.begin(), ids.end(), [](const ID& a, const ID& b) { return a.string() < b.string(); });
}

} // namespace

// Still answers for a channel that is closing; liveChannelEngine does not. The returned pointer
// shares ownership, so the engine outlives the lock and even the entry.
std::shared_ptr<engine::ChannelEngine> SessionStore::channelEngine(const engine::ChannelID& id) const {
    std::lock_guard lock(mutex_);
    auto found = channels_.find(id);
    return found == channels_.end() ? nullptr : found->second.engine;
}

std::shared_ptr<engine::ChannelEngine> SessionStore::liveChannelEngine(const engine::ChannelID& id) const {
    std::lock_guard lock(mutex_);
    auto found = channels_.find(id);
    // The condition groups as (missing or closing) before the choice, and the end check comes
    // first so that a missing entry is never dereferenced.
    return found == channels_.end() || found->second.closing ? nullptr : found->second.engine;
}

std::optional<engine::CaptureID> SessionStore::channelCapture(const engine::ChannelID& id) const {
    std::lock_guard lock(mutex_);
    auto found = channels_.find(id);
    if (found == channels_.end())
        return std::nullopt;
    return found->second.captureID;
}

// Re-validates the entry after reading the engine, so a channel destroyed meanwhile answers none.
std::optional<corvane::v1::Channel> SessionStore::channelMessage(const engine::ChannelID& id,
                                                                 const ClientContext* emitBy) {
    std::shared_ptr<engine::ChannelEngine> engine;
    {
        std::lock_guard lock(mutex_);
        const ChannelEntry* entry = findChannel(id);
        if (entry == nullptr)
            return std::nullopt;
        engine = entry->engine;
    }
    // Read without mutex_, so the store is not blocked while the engine answers. These are two
    // separate calls, so a change between them can pair an older config with a newer state.
    const engine::ChannelConfig config = engine->config();
    const engine::ChannelState state = engine->state();
    std::lock_guard lock(mutex_);
    // The earlier entry pointer may dangle once the lock was released, hence a fresh lookup. It
    // also picks up the current owner and squelch flag.
    const ChannelEntry* entry = findChannel(id);
    if (entry == nullptr)
        return std::nullopt;
    corvane::v1::Channel channel = wireChannel(id, *entry, config, ProtoMapping::channelState(state));
    // Emitted under the same lock as the lookup: destroyChannel erases and announces under mutex_
    // too, so no update can follow the removal event.
    if (emitBy != nullptr)
        eventLog_->emit(channelEvent(channel), entry->captureID, *emitBy);
    return channel;
}

std::optional<corvane::v1::Channel> SessionStore::channelProto(const engine::ChannelID& id) {
    return channelMessage(id, nullptr);
}

// Caused by the channel's owner, whoever asked (a job that set the squelch, say).
void SessionStore::publishChannel(const engine::ChannelID& id, std::optional<bool> squelchAuto) {
    ClientContext owner;
    {
        std::lock_guard lock(mutex_);
        ChannelEntry* entry = findChannel(id);
        if (entry == nullptr)
            return;
        // An absent value leaves the flag alone, while false clears it. It is stored before
        // channelMessage runs, so the event carries the new squelch source.
        if (squelchAuto)
            entry->squelchAuto = *squelchAuto;
        // Copied because channelMessage needs the owner after this lock is released.
        owner = entry->owner;
    }
    channelMessage(id, &owner);
}

// The entry is marked closing first: a second destroy returns at once and no sink can be attached
// meanwhile, so the sinks detached here are all the channel has. Re-validates the capture before
// asking its engine to remove the channel.
void SessionStore::destroyChannel(const engine::ChannelID& id, const ClientContext& by,
                                  bool engineAlreadyClosed) {
    std::shared_ptr<engine::ChannelEngine> engine;
    engine::CaptureID captureID;
    {
        std::lock_guard lock(mutex_);
        ChannelEntry* entry = findChannel(id);
        if (entry == nullptr || entry->closing)
            return;
        entry->closing = true;
        engine = entry->engine;
        captureID = entry->captureID;
    }

    // Sinks are collected under the lock but detached outside it, then the table is read again.
    // With two sinks attached, the first pass detaches both and the second finds none and ends the
    // loop.
    for (;;) {
        std::vector<engine::SinkID> attached;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [sinkID, sink] : sinks_)
                if (sink.channelID == id)
                    attached.push_back(sinkID);
        }
        if (attached.empty())
            break;
        sortByText(attached);
        for (const engine::SinkID& sinkID : attached)
            detachSink(sinkID, by);
    }

    tearDown(TeardownScope::channel(id));
    // The engine pointer taken at the start keeps this readable even if the capture has already
    // dropped the channel; the removal event carries this last config.
    const engine::ChannelConfig config = engine->config();

    if (!engineAlreadyClosed) {
        std::shared_ptr<engine::DefaultCaptureEngine> capture = captureEngine(captureID);
        if (capture)
            capture->removeChannel(id);
    }

    std::unique_lock lock(mutex_);
    auto found = channels_.find(id);
    if (found == channels_.end())
        return;
    // Moved out before the erase, since the event still needs the owner and squelch flag.
    ChannelEntry entry = std::move(found->second);
    channels_.erase(found);
    eventLog_->emit(channelEvent(wireChannel(id, entry, config, corvane::v1::CHANNEL_STATE_UNSPECIFIED)),
                    captureID, by);
    // Released before notifying, so woken waiters do not run straight into a held lock.
    lock.unlock();
    channelRemoved_.notify_all();
}

// The capture is re-validated after the engine's add: a capture that went, or began closing,
// meanwhile gets its new channel removed again, so nothing half-registered stays behind.
corvane::v1::Channel SessionStore::createChannel(const engine::CaptureID& captureID,
                                                 const engine::ChannelConfig& config,
                                                 const ClientContext& by) {
    std::shared_ptr<engine::DefaultCaptureEngine> capture;
    {
        std::lock_guard lock(mutex_);
        const CaptureEntry* entry = findCapture(captureID);
        if (entry == nullptr || entry->closing)
            throw EngineError::captureNotFound(captureID.string());
        // Checked after the lookup, so an unknown or closing capture is reported as not found even
        // if it is listed as swept.
        if (swept_.contains(captureID))
            throw EngineError::deviceSweeping(captureID.string());
        capture = entry->engine;
    }
    std::shared_ptr<engine::ChannelEngine> channel = capture->addChannel(config);
    const engine::ChannelID id = channel->id();
    {
        std::lock_guard lock(mutex_);
        const CaptureEntry* entry = findCapture(captureID);
        if (entry != nullptr && !entry->closing) {
            ChannelEntry stored;
            stored.engine = channel;
            stored.captureID = captureID;
            stored.owner = by;
            channels_.emplace(id, std::move(stored));
            // Null now means registered. The entry holds its own copy of the pointer, so if the
            // capture was gone, channel stays set and the branch below undoes the add.
            channel = nullptr;
        }
    }
    if (channel) {
        capture->removeChannel(id);
        throw EngineError::captureNotFound(captureID.string());
    }

    touchActivity(captureID, by);
    emitCapture(captureID, by);
    // Built and emitted in one phase: a destroy that already announced the channel's removal is not
    // followed by its creation.
    std::optional<corvane::v1::Channel> message = channelMessage(id, &by);
    // Empty when the channel was destroyed after it was registered; the caller then gets an error
    // rather than a channel that no longer exists.
    if (!message)
        throw EngineError::captureNotFound(captureID.string());
    return *message;
}

} // namespace corvane::server
