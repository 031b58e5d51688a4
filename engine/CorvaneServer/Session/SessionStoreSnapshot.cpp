// The snapshot every reader starts from, the device list, and the session's part of the orderly stop.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "CorvaneServer/Mapping/ProtoMapping.hpp"
#include "CorvaneServer/Recording/PlaybackEngine.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"

namespace corvane::server {

namespace {

// The keys of a map sorted by identifier text: the order of every list handed to clients.
template <class Map> auto sortedKeys(const Map& map) {
    std::vector<std::pair<std::string, typename Map::key_type>> keys;
    keys.reserve(map.size());
    for (const auto& [id, value] : map)
        keys.emplace_back(id.string(), id);
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<typename Map::key_type> ids;
    ids.reserve(keys.size());
    for (auto& key : keys)
        ids.push_back(std::move(key.second));
    return ids;
}

} // namespace

std::vector<engine::DeviceDescriptor> SessionStore::listDevices() const {
    std::lock_guard lock(mutex_);
    std::vector<engine::DeviceDescriptor> list;
    list.reserve(devices_.size());
    for (const auto& id : sortedKeys(devices_))
        list.push_back(devices_.at(id));
    return list;
}

// Waits on engines and providers between its steps, so each item is looked up again after every wait
// and skipped when it has gone. The lists of captures, channels and sinks are taken when their step
// begins: a capture created meanwhile arrives only as an event, a channel created while an earlier
// capture was read is listed.
corvane::v1::GetStateResponse SessionStore::snapshot(const EventScopeFilter& scope) {
    corvane::v1::GetStateResponse response;
    response.set_event_seq(eventLog_->seq());
    *response.mutable_daemon() = info_.proto();

    std::vector<engine::CaptureID> captureIDs;
    {
        std::lock_guard lock(mutex_);
        for (const auto& id : sortedKeys(devices_))
            *response.add_devices() = ProtoMapping::descriptor(devices_.at(id));
        captureIDs = sortedKeys(captures_);
    }

    for (const auto& id : captureIDs) {
        if (!scope.admits(id))
            continue;
        std::shared_ptr<engine::DefaultCaptureEngine> capture;
        engine::DeviceID deviceID;
        CaptureMeta meta;
        {
            std::lock_guard lock(mutex_);
            const CaptureEntry* entry = findCapture(id);
            if (!entry)
                continue;
            capture = entry->engine;
            deviceID = entry->deviceID;
            meta = entry->meta;
        }
        *response.add_captures() = ProtoMapping::capture(id, deviceID, capture->snapshot(), meta);
    }

    std::vector<engine::ChannelID> channelIDs;
    {
        std::lock_guard lock(mutex_);
        channelIDs = sortedKeys(channels_);
    }
    for (const auto& id : channelIDs) {
        if (!scope.isDaemon()) {
            std::lock_guard lock(mutex_);
            const ChannelEntry* entry = findChannel(id);
            if (!entry || !scope.admits(entry->captureID))
                continue;
        }
        if (auto channel = channelProto(id))
            *response.add_channels() = std::move(*channel);
    }

    {
        std::lock_guard lock(mutex_);
        for (const auto& id : sortedKeys(sinks_)) {
            const SinkEntry& entry = sinks_.at(id);
            if (!scope.isDaemon()) {
                const ChannelEntry* channel = findChannel(entry.channelID);
                if (!channel || !scope.admits(channel->captureID))
                    continue;
            }
            *response.add_sinks() = entry.proto;
        }
    }

    if (!scope.isDaemon())
        return response;

    const Hooks providers = hooks();
    if (providers.jobs) {
        for (auto& job : providers.jobs())
            *response.add_jobs() = std::move(job);
    }
    for (auto& playback : playbackProtos())
        *response.add_playbacks() = std::move(playback);
    if (providers.ai)
        *response.mutable_ai() = providers.ai();
    if (providers.usage) {
        for (auto& line : providers.usage())
            *response.add_usage() = std::move(line);
    }
    if (providers.conversations) {
        for (auto& conversation : providers.conversations())
            *response.add_conversations() = std::move(conversation);
    }
    return response;
}

// Teardown events reach the still-open streams before they end. Playbacks are stopped last, after the
// streams have ended, and without events: no watcher remains, and their threads must not outlive the
// stores the daemon destroys next.
void SessionStore::shutdown() {
    std::jthread mirror;
    {
        std::lock_guard lock(mutex_);
        mirror = std::move(deviceTask_);
    }
    if (mirror.joinable()) {
        mirror.request_stop();
        mirror.join();
    }

    std::vector<engine::CaptureID> captureIDs;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : captures_)
            captureIDs.push_back(id);
    }
    const ClientContext daemon = ClientContext::daemon();
    for (const auto& id : captureIDs)
        destroyCapture(id, daemon);

    {
        std::lock_guard lock(mutex_);
        shutDown_ = true;
        for (const auto& [client, entry] : presence_) {
            if (entry.grace)
                timers_->cancel(*entry.grace);
        }
        presence_.clear();
    }

    finishSubscribers();

    std::unordered_map<engine::PlaybackID, PlaybackEntry> playbacks;
    {
        std::lock_guard lock(mutex_);
        playbacks.swap(playbacks_);
    }
    for (auto& [id, entry] : playbacks) {
        if (entry.ticker)
            timers_->cancel(*entry.ticker);
        if (entry.engine)
            entry.engine->stop(); // joins the playing thread
    }
}

} // namespace corvane::server
