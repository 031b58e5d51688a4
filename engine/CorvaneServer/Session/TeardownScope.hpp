#pragma once

#include <variant>

#include "EngineCore/Identifiers.hpp"

namespace corvane::server {

// What the teardown hook is told to close streams for; what it closes in each case is the stream
// registry's business.
struct TeardownScope {
    struct Capture { // a capture is torn down
        engine::CaptureID id;
        friend bool operator==(const Capture&, const Capture&) = default;
    };
    struct Channel { // a channel is torn down
        engine::ChannelID id;
        friend bool operator==(const Channel&, const Channel&) = default;
    };
    struct ChannelAudioRate { // a channel's audio rate changed
        engine::ChannelID id;
        friend bool operator==(const ChannelAudioRate&, const ChannelAudioRate&) = default;
    };
    struct CaptureRate { // a capture's sample rate changed by a parameter write
        engine::CaptureID id;
        friend bool operator==(const CaptureRate&, const CaptureRate&) = default;
    };

    std::variant<Capture, Channel, ChannelAudioRate, CaptureRate> value;

    static TeardownScope capture(const engine::CaptureID& id) { return {Capture{id}}; }
    static TeardownScope channel(const engine::ChannelID& id) { return {Channel{id}}; }
    static TeardownScope channelAudioRate(const engine::ChannelID& id) { return {ChannelAudioRate{id}}; }
    static TeardownScope captureRate(const engine::CaptureID& id) { return {CaptureRate{id}}; }

    friend bool operator==(const TeardownScope&, const TeardownScope&) = default;
};

} // namespace corvane::server
