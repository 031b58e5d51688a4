#pragma once

#include <corvane/v1/control.pb.h>
#include <corvane/v1/telemetry.pb.h>

#include <cstdint>
#include <optional>

namespace corvane::app {

// The live measures of the tuned channel against the spectrum's held floor, on the app's rows of
// 2048 bins across the capture's sample rate.
struct ChannelMeasures {
    static constexpr int64_t bins = 2048;

    // The per-bin floor scaled to the channel's bandwidth; none when it is not finite.
    static std::optional<double> channelFloorDB(const std::optional<corvane::v1::Capture>& capture,
                                                const std::optional<corvane::v1::Channel>& channel,
                                                float heldFloorDB);
    // The squelch level above that floor; NaN when either is missing.
    static double squelchOverNoiseDB(const std::optional<corvane::v1::Channel>& channel,
                                     std::optional<double> channelFloorDB);
    // The squelch on the spectrum's per-bin scale, never more than 10 dB below the held floor.
    static std::optional<float> squelchPerBinDB(const std::optional<corvane::v1::Capture>& capture,
                                                const std::optional<corvane::v1::Channel>& channel,
                                                float heldFloorDB);
    // How long before the newest telemetry a time of the same capture lies; none for a time of
    // another capture or one after the newest.
    static std::optional<double> secondsAgo(const std::optional<corvane::v1::SampleTime>& newest,
                                            const corvane::v1::SampleTime& time,
                                            const std::optional<corvane::v1::Capture>& capture);
};

} // namespace corvane::app
