/*
 * Holds the process-wide factory for playback sinks behind a mutex, and supplies the default one.
 * Getting and replacing go through the same slot, so a caller receives a whole copy and later
 * replacements do not affect it.
 */
#include "CorvaneServer/Recording/SystemPlaybackSink.hpp"

#include <mutex>
#include <utility>

#include "EngineCore/Sinks/CoreAudioSink.hpp"
#include "EngineCore/Sinks/SilentAudioSink.hpp"
#include "EngineCore/Sinks/SinkFactory.hpp"

namespace corvane::server {

namespace {

struct FactorySlot {
    std::mutex mutex;
    PlaybackSinkFactory factory = defaultPlaybackSink;
};

FactorySlot& slot() {
    // Created on first use, so it is ready even when called during static initialisation.
    static FactorySlot s;
    return s;
}

} // namespace

std::shared_ptr<engine::AudioSink> defaultPlaybackSink(const engine::SinkID& id, std::uint32_t rate,
                                                       double volume,
                                                       const std::optional<std::string>& deviceUID) {
    // Checked for each new sink, not once when the factory is fetched.
    if (engine::SinkFactory::isSilenced())
        return std::make_shared<engine::SilentAudioSink>(id);
    return std::make_shared<engine::CoreAudioSink>(rate, volume, deviceUID, id);
}

PlaybackSinkFactory systemPlaybackSink() {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    return s.factory;
}

void setSystemPlaybackSink(PlaybackSinkFactory factory) {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    s.factory = factory ? std::move(factory) : PlaybackSinkFactory(defaultPlaybackSink);
}

} // namespace corvane::server
