#pragma once

#include "CorvaneClient/Display/WaterfallBuffer.hpp"
#include "CorvaneClient/Link/CorvaneError.hpp"
#include "CorvaneClient/Readings/Clipping.hpp"
#include "CorvaneClient/Readings/SpectrumFold.hpp"
#include "CorvaneClient/Readings/Transmissions.hpp"

#include <corvane/v1/control.pb.h>
#include <corvane/v1/telemetry.pb.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

class DaemonConnection;

// The four live feeds as far as the session drives them: each follow() records the target it was
// given, which is what the session decides. The streams behind them are the display's; until they
// are built nothing is subscribed.
struct SpectrumFeed {
    struct Target {
        std::optional<std::string> captureID;
        bool connected = false;
        friend bool operator==(const Target&, const Target&) = default;
    };
    std::vector<Target> follows;
    std::optional<std::string> subscribedCapture;
    std::optional<CorvaneError> error;
    WaterfallBuffer waterfall;
    HeldFloor heldFloor;

    // Until the spectrum view is built, the held maxima are only counted as cleared.
    int maxHoldClears = 0;

    void follow(const std::optional<corvane::v1::Capture>& capture,
                const std::shared_ptr<DaemonConnection>& connection);
    void clearMaxHold() { ++maxHoldClears; }
};

struct ChannelTelemetryFeed {
    struct Target {
        std::optional<std::string> channelID;
        std::optional<int64_t> offsetHz;
        std::optional<uint64_t> centerHz;
        std::optional<corvane::v1::DemodMode> mode;
        std::optional<uint64_t> captureRate;
        bool connected = false;
        friend bool operator==(const Target&, const Target&) = default;
    };
    std::vector<Target> follows;
    TransmissionLogs logs;
    std::optional<corvane::v1::SampleTime> newestTime;
    std::optional<corvane::v1::SampleTime> tunedAt;
    std::function<void(const corvane::v1::Meter&, double)> onMeter;

    void follow(const Target& target);
};

struct CaptureLevelFeed {
    std::vector<std::optional<std::string>> follows;
    std::optional<corvane::v1::CaptureLevel> level;
    std::optional<corvane::v1::SampleTime> time;
    std::optional<std::string> capture;
    std::function<void()> onLevel;

    void follow(const std::optional<std::string>& captureID,
                const std::shared_ptr<DaemonConnection>& connection);
};

struct AudioLevelsFeed {
    struct Target {
        std::optional<std::string> channelID;
        uint64_t captureRate = 0;
        bool shown = false;
        bool connected = false;
        friend bool operator==(const Target&, const Target&) = default;
    };
    std::vector<Target> follows;
    std::function<void()> onEnded;

    void follow(const std::optional<corvane::v1::Channel>& channel, uint64_t captureRate, bool shown,
                const std::shared_ptr<DaemonConnection>& connection);
};

} // namespace corvane::app
