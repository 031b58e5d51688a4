// The playback half of the session store: starting, pausing, stopping and ending playbacks of
// recorded parts, and describing them.
//
// The engine's accessors (position, paused, setPaused) are atomics that never wait, so they are read
// under mutex_: a description and its emit form one step, which keeps a playback's events in order
// (start before ticks before the final event). Only engine construction (file and audio I/O) and
// PlaybackEngine::stop() (which joins the playing thread, whose onEnd re-enters the store) run with
// mutex_ released.

#include <algorithm>
#include <chrono>

#include "CorvaneServer/Recording/PlaybackEngine.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server {

namespace {

constexpr auto tickerPeriod = std::chrono::milliseconds(250);

engine::EngineError noSuchPlayback(const engine::PlaybackID& id) {
    return engine::EngineError(engine::EngineError::Code::sinkNotFound, "no such playback", id.string());
}

corvane::v1::Event playbackEvent(corvane::v1::Playback playback) {
    corvane::v1::Event event;
    *event.mutable_playback() = std::move(playback);
    return event;
}

// The ids of `entries` that `select` picks, by id text ascending (oldest first: ids are ULIDs).
template <typename Map, typename Select>
std::vector<engine::PlaybackID> sortedIDs(const Map& entries, Select select) {
    std::vector<engine::PlaybackID> ids;
    for (const auto& [id, entry] : entries)
        if (select(entry))
            ids.push_back(id);
    std::sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return a.string() < b.string(); });
    return ids;
}

} // namespace

// Re-validates: after the engine is made (no lock), that the store is not shut down; after start(),
// that the entry still exists before describing, emitting and arming the ticker (one locked step).
corvane::v1::Playback SessionStore::startPlayback(const std::string& path, const std::string& resourceURI,
                                                  double volume, const std::optional<std::string>& deviceUID,
                                                  const std::optional<PlaybackRange>& range,
                                                  const ClientContext& by) {
    const engine::PlaybackID id;
    const Hooks installed = hooks();
    const PlaybackSinkFactory& makeSink = installed.playbackSink;
    std::weak_ptr<SessionStore> weak = weak_from_this();
    // Reader and sink errors pass unchanged; nothing is registered then.
    auto playback = std::make_shared<PlaybackEngine>(
        id, path, resourceURI, volume, deviceUID, range, makeSink, [weak](const engine::PlaybackID& ended) {
            if (auto store = weak.lock())
                store->endPlayback(ended, ClientContext::daemon());
        });

    // The decided answer for a playback that is gone before it could be described: the engine's own
    // description, not playing, nothing registered.
    const auto ended = [&] {
        PlaybackEntry gone{playback, by, std::nullopt};
        corvane::v1::Playback description = *playbackProto(id, &gone);
        description.set_state(corvane::v1::PLAYBACK_STATE_UNSPECIFIED);
        return description;
    };
    bool refused = false;
    {
        std::lock_guard lock(mutex_);
        refused = shutDown_; // no thread may start once shutdown has stopped the playbacks
        if (!refused)
            playbacks_.emplace(id, PlaybackEntry{playback, by, std::nullopt});
    }
    if (refused) {
        playback->stop(); // never started: only closes reader and sink
        return ended();
    }
    try {
        playback->start(installed.threadStart);
    } catch (...) {
        // No thread to play it: taken back out before anyone heard of it, and its reader and sink
        // closed, so the caller's error is all that is left of it.
        {
            std::lock_guard lock(mutex_);
            playbacks_.erase(id);
        }
        playback->stop();
        throw;
    }

    std::lock_guard lock(mutex_);
    PlaybackEntry* entry = findPlayback(id);
    if (!entry)
        return ended();
    corvane::v1::Playback description = *playbackProto(id, entry);
    emit(playbackEvent(description), std::nullopt, by);
    if (timers_) {
        entry->ticker = timers_->scheduleRepeating(tickerPeriod, [weak, id] {
            auto store = weak.lock();
            return store && store->publishPlayback(id);
        });
    }
    return description;
}

// One locked step: the entry either exists for the whole step or the ticker ends.
bool SessionStore::publishPlayback(const engine::PlaybackID& id) {
    std::lock_guard lock(mutex_);
    PlaybackEntry* entry = findPlayback(id);
    if (!entry)
        return false;
    corvane::v1::Playback description = *playbackProto(id, entry);
    if (!description.paused())
        emit(playbackEvent(std::move(description)), std::nullopt, ClientContext::daemon());
    return true;
}

// One locked step: flag exchange, description and emit see the same entry.
corvane::v1::Playback SessionStore::setPlaybackPaused(const engine::PlaybackID& id, bool paused,
                                                      const ClientContext& by) {
    std::lock_guard lock(mutex_);
    PlaybackEntry* entry = findPlayback(id);
    if (!entry)
        throw noSuchPlayback(id);
    const bool was = entry->engine->setPaused(paused);
    corvane::v1::Playback description = *playbackProto(id, entry);
    if (was != paused)
        emit(playbackEvent(description), std::nullopt, by);
    return description;
}

// A playback that ends between the check and the end routine is ended once, by whoever came first.
void SessionStore::stopPlaybackChecked(const engine::PlaybackID& id, const ClientContext& by) {
    {
        std::lock_guard lock(mutex_);
        if (!findPlayback(id))
            throw noSuchPlayback(id);
    }
    endPlayback(id, by);
}

// The entry is taken out under the lock, so exactly one caller ends a playback; the engine is stopped
// (and its thread joined, unless this is that thread) with the lock released.
void SessionStore::endPlayback(const engine::PlaybackID& id, const ClientContext& cause) {
    PlaybackEntry entry;
    {
        std::lock_guard lock(mutex_);
        auto it = playbacks_.find(id);
        if (it == playbacks_.end())
            return;
        entry = std::move(it->second);
        playbacks_.erase(it);
        if (entry.ticker && timers_)
            timers_->cancel(*entry.ticker);
    }
    entry.engine->stop();
    corvane::v1::Playback description = *playbackProto(id, &entry);
    description.set_state(corvane::v1::PLAYBACK_STATE_UNSPECIFIED);
    emit(playbackEvent(std::move(description)), std::nullopt, cause);
}

// Selects under the lock; endPlayback re-checks each id.
void SessionStore::stopPlaybacks(const std::string& resourceURI, const ClientContext& by) {
    const std::string prefix = resourceURI + "/";
    std::vector<engine::PlaybackID> ids;
    {
        std::lock_guard lock(mutex_);
        ids = sortedIDs(playbacks_, [&](const PlaybackEntry& entry) {
            const std::string& uri = entry.engine->resourceURI();
            return uri == resourceURI || uri.starts_with(prefix);
        });
    }
    for (const engine::PlaybackID& id : ids) {
        log_->info("stopping playback {}: {} is being deleted", id.string(), resourceURI);
        endPlayback(id, by);
    }
}

// Selects under the lock; endPlayback re-checks each id.
void SessionStore::reapPlaybacks(const std::string& clientID) {
    std::vector<engine::PlaybackID> ids;
    {
        std::lock_guard lock(mutex_);
        ids = sortedIDs(playbacks_, [&](const PlaybackEntry& entry) { return entry.owner.id == clientID; });
    }
    for (const engine::PlaybackID& id : ids) {
        log_->info("stopping playback {} of absent client {}", id.string(), clientID);
        endPlayback(id, ClientContext::daemon());
    }
}

std::vector<corvane::v1::Playback> SessionStore::playbackProtos() {
    std::lock_guard lock(mutex_);
    std::vector<corvane::v1::Playback> out;
    for (const engine::PlaybackID& id : sortedIDs(playbacks_, [](const PlaybackEntry&) { return true; }))
        out.push_back(*playbackProto(id));
    return out;
}

// Without `entry` this reads playbacks_ and needs mutex_.
std::optional<corvane::v1::Playback> SessionStore::playbackProto(const engine::PlaybackID& id,
                                                                 const PlaybackEntry* entry) {
    if (!entry)
        entry = findPlayback(id);
    if (!entry || !entry->engine)
        return std::nullopt;
    const PlaybackEngine& playback = *entry->engine;
    corvane::v1::Playback out;
    out.set_playback_id(id.string());
    out.set_resource_uri(playback.resourceURI());
    out.set_path(playback.path());
    out.set_sample_rate(playback.sampleRate());
    out.set_samples(playback.frames());
    out.set_position(playback.position());
    out.set_volume(playback.volume());
    *out.mutable_created_by() = entry->owner.clientInfo();
    out.set_state(corvane::v1::PLAYBACK_PLAYING);
    out.set_paused(playback.paused());
    if (const auto& range = playback.range()) {
        out.set_start_sample(range->startSample);
        out.set_end_sample(range->endSample);
    }
    return out;
}

} // namespace corvane::server
