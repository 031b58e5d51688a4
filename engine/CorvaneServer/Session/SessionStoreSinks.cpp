#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "CorvaneServer/Mapping/ProtoMapping.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Sinks/CoreAudioSink.hpp"
#include "EngineCore/Sinks/SilentAudioSink.hpp"
#include "EngineCore/Sinks/SinkFactory.hpp"

namespace corvane::server {

using engine::EngineError;

namespace {

corvane::v1::Event sinkEvent(corvane::v1::Sink sink) {
    corvane::v1::Event event;
    *event.mutable_sink() = std::move(sink);
    return event;
}

// An empty device text means the system's default output.
std::optional<std::string> outputDevice(const corvane::v1::SystemAudioSink& audio) {
    if (audio.audio_device_uid().empty())
        return std::nullopt;
    return audio.audio_device_uid();
}

// The replacement of a system-audio sink after a rate change: the same identifier, silent while
// audio is silenced.
std::shared_ptr<engine::AudioSink>
rebuiltSink(const engine::SinkID& id, const corvane::v1::SystemAudioSink& audio, std::uint32_t rate) {
    if (engine::SinkFactory::isSilenced())
        return std::make_shared<engine::SilentAudioSink>(id);
    return std::make_shared<engine::CoreAudioSink>(rate, audio.volume(), outputDevice(audio), id);
}

} // namespace

// Re-validates the channel after the engine's attach: a channel that went, or began closing,
// meanwhile gets the sink detached again and the call fails as for an unknown channel.
corvane::v1::Sink SessionStore::attachSink(const engine::ChannelID& channelID,
                                           const corvane::v1::Sink& request, const ClientContext& by) {
    const std::string channelText = channelID.string();
    std::shared_ptr<engine::ChannelEngine> channel;
    engine::CaptureID captureID;
    {
        std::lock_guard lock(mutex_);
        const ChannelEntry* entry = findChannel(channelID);
        if (entry == nullptr || entry->closing)
            throw EngineError::channelNotFound(channelText);
        channel = entry->engine;
        captureID = entry->captureID;
    }

    corvane::v1::Sink stored = request;
    stored.clear_sink_id();
    stored.set_channel_id(channelText);
    switch (request.kind_case()) {
    case corvane::v1::Sink::KIND_NOT_SET:
        throw EngineError::invalidArgument("sink kind is required", channelText);
    case corvane::v1::Sink::kStream:
        throw EngineError::unimplemented(
            "attaching a stream sink directly (use Bulk.Subscribe on the channel)");
    case corvane::v1::Sink::kFile:
        throw EngineError::unimplemented("file sink");
    case corvane::v1::Sink::kSystemAudio:
        break;
    }
    const double volume = request.system_audio().has_volume() ? request.system_audio().volume() : 1.0;
    // Written so that NaN fails too.
    if (!(volume >= 0.0 && volume <= 1.0))
        throw EngineError::invalidArgument("volume must be within 0..1", channelText);

    std::shared_ptr<engine::AudioSink> sink =
        engine::SinkFactory::systemAudio(channel->audioRate(), volume, outputDevice(request.system_audio()));
    stored.mutable_system_audio()->set_volume(volume);
    try {
        channel->attach(sink);
    } catch (...) {
        sink->close();
        throw;
    }
    const engine::SinkID sinkID = sink->id();
    stored.set_sink_id(sinkID.string());
    stored.set_state(ProtoMapping::attachedSinkState);

    bool captureLive = false;
    {
        std::lock_guard lock(mutex_);
        const ChannelEntry* entry = findChannel(channelID);
        if (entry != nullptr && !entry->closing) {
            sinks_.emplace(sinkID, SinkEntry{stored, channelID, sink, true});
            if (CaptureEntry* capture = findCapture(captureID)) {
                ++capture->meta.liveAudioSinks;
                captureLive = true;
            }
            sink = nullptr;
        }
    }
    if (sink) {
        channel->detach(sinkID);
        sink->close();
        throw EngineError::channelNotFound(channelText);
    }

    if (captureLive)
        emitCapture(captureID, by);
    std::lock_guard lock(mutex_);
    // A detach that ran meanwhile has announced the removal already; the creation must not follow it.
    if (findSink(sinkID) != nullptr)
        eventLog_->emit(sinkEvent(stored), captureID, by);
    return stored;
}

bool SessionStore::hasSink(const engine::SinkID& id) const {
    std::lock_guard lock(mutex_);
    return sinks_.contains(id);
}

// The entry goes first, so a second detach finds nothing. The channel and its capture are looked up
// afresh after the engine's detach and the sink's close.
void SessionStore::detachSink(const engine::SinkID& id, const ClientContext& by) {
    SinkEntry entry;
    std::shared_ptr<engine::ChannelEngine> channel;
    {
        std::lock_guard lock(mutex_);
        auto found = sinks_.find(id);
        if (found == sinks_.end())
            return;
        entry = std::move(found->second);
        sinks_.erase(found);
        if (const ChannelEntry* owner = findChannel(entry.channelID))
            channel = owner->engine;
    }
    if (channel)
        channel->detach(id);
    entry.sink->close();

    std::optional<engine::CaptureID> captureID;
    bool lowered = false;
    {
        std::lock_guard lock(mutex_);
        if (const ChannelEntry* owner = findChannel(entry.channelID)) {
            captureID = owner->captureID;
            CaptureEntry* capture = findCapture(owner->captureID);
            if (entry.isSystemAudio && capture != nullptr && capture->meta.liveAudioSinks > 0) {
                --capture->meta.liveAudioSinks;
                lowered = true;
            }
        }
    }
    if (lowered)
        emitCapture(*captureID, by);
    corvane::v1::Sink removed = entry.proto;
    removed.set_state(corvane::v1::SINK_STATE_UNSPECIFIED);
    emit(sinkEvent(std::move(removed)), captureID, by);
}

std::unordered_map<engine::ChannelID, std::uint32_t>
SessionStore::audioRates(const engine::CaptureID& captureID) const {
    std::unordered_map<engine::ChannelID, std::uint32_t> rates;
    std::lock_guard lock(mutex_);
    for (const auto& [id, channel] : channels_)
        if (channel.captureID == captureID)
            rates.emplace(id, channel.engine->audioRate());
    return rates;
}

// Walks the channel's system-audio sinks as they are at the start; each is re-validated before its
// replacement goes into its entry.
void SessionStore::audioRateChanged(const engine::ChannelID& id, const ClientContext& by) {
    std::lock_guard rebuilding(audioRateMutex_);
    std::shared_ptr<engine::ChannelEngine> channel;
    std::vector<std::pair<engine::SinkID, corvane::v1::SystemAudioSink>> audioSinks;
    {
        std::lock_guard lock(mutex_);
        const ChannelEntry* entry = findChannel(id);
        if (entry == nullptr || entry->closing)
            return;
        channel = entry->engine;
        for (const auto& [sinkID, sink] : sinks_)
            if (sink.channelID == id && sink.isSystemAudio)
                audioSinks.emplace_back(sinkID, sink.proto.system_audio());
    }
    const std::uint32_t rate = channel->audioRate();
    std::sort(audioSinks.begin(), audioSinks.end(),
              [](const auto& a, const auto& b) { return a.first.string() < b.first.string(); });
    for (const auto& [sinkID, audio] : audioSinks)
        rebuildSink(sinkID, audio, channel, rate, by);
    tearDown(TeardownScope::channelAudioRate(id));
}

void SessionStore::rebuildSink(const engine::SinkID& id, const corvane::v1::SystemAudioSink& audio,
                               const std::shared_ptr<engine::ChannelEngine>& channel, std::uint32_t rate,
                               const ClientContext& by) {
    // Held until the replacement is in place: the old sink is closed, never destroyed, under a write
    // the DSP thread may still be making into it.
    std::shared_ptr<engine::AudioSink> old;
    {
        std::lock_guard lock(mutex_);
        const SinkEntry* entry = findSink(id);
        if (entry == nullptr)
            return;
        old = entry->sink;
    }
    channel->detach(id);
    old->close();

    std::shared_ptr<engine::AudioSink> replacement;
    try {
        replacement = rebuiltSink(id, audio, rate);
        channel->attach(replacement);
    } catch (const std::exception& error) {
        log_->error("system audio sink {} could not follow the new audio rate {}: {}", id.string(), rate,
                    error.what());
        if (replacement)
            replacement->close();
        detachSink(id, by);
        return;
    }

    bool kept = false;
    {
        std::lock_guard lock(mutex_);
        if (SinkEntry* entry = findSink(id)) {
            entry->sink = replacement;
            kept = true;
        }
    }
    if (!kept) {
        // Detached while it was rebuilt: the replacement must not play on.
        channel->detach(id);
        replacement->close();
    }
}

// Walks the capture's channels as they are at the start; each is emitted once, after its sinks
// followed a changed rate, unless it went meanwhile.
void SessionStore::reconcileAudioRates(const engine::CaptureID& captureID,
                                       const std::unordered_map<engine::ChannelID, std::uint32_t>& before,
                                       const ClientContext& by) {
    std::vector<engine::ChannelID> ids;
    for (const auto& [id, rate] : audioRates(captureID))
        ids.push_back(id);
    std::sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return a.string() < b.string(); });
    for (const engine::ChannelID& id : ids) {
        std::shared_ptr<engine::ChannelEngine> channel = channelEngine(id);
        if (!channel)
            continue;
        auto previous = before.find(id);
        if (previous == before.end() || previous->second != channel->audioRate())
            audioRateChanged(id, by);
        channelMessage(id, &by);
    }
}

} // namespace corvane::server
