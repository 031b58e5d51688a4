/*
 * Maps a raw byte to a record kind case by case, so 2 gives nothing, not an invalid enum value.
 */
#include "EngineCore/Channels/ChannelTelemetryRecord.hpp"

namespace corvane::engine {

std::optional<ChannelTelemetryRecord::Kind> ChannelTelemetryRecord::kindFromRaw(std::uint8_t raw) noexcept {
    switch (raw) {
    case 0:
        return Kind::meter;
    case 1:
        return Kind::squelch;
    default:
        return std::nullopt;
    }
}

} // namespace corvane::engine
