/*
 * Picks a silent or a real output sink from one process-wide flag, read at each request.
 */
#include "EngineCore/Sinks/SinkFactory.hpp"

#include "EngineCore/Sinks/CoreAudioSink.hpp"
#include "EngineCore/Sinks/SilentAudioSink.hpp"

#include <atomic>

namespace corvane::engine::SinkFactory {

namespace {
std::atomic<bool> silenced{false};
} // namespace

bool isSilenced() noexcept {
    return silenced.load(std::memory_order_acquire);
}

void setSilenced(bool value) noexcept {
    silenced.store(value, std::memory_order_release);
}

std::shared_ptr<AudioSink> systemAudio(std::uint32_t rate, double volume,
                                       const std::optional<std::string>& deviceUID) {
    // Tested before the arguments are used, so a silenced daemon accepts even rate 0; sinks made
    // earlier keep their kind.
    if (isSilenced()) {
        return std::make_shared<SilentAudioSink>();
    }
    return std::make_shared<CoreAudioSink>(rate, volume, deviceUID);
}

} // namespace corvane::engine::SinkFactory
