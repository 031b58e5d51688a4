#pragma once

#include "CorvaneClient/Display/FeedModels.hpp"
#include "CorvaneClient/Link/CallPool.hpp"
#include "CorvaneClient/Link/FeedStreams.hpp"
#include "CorvaneClient/Link/MainQueue.hpp"
#include "Feeds/FeedStream.hpp"
#include "Session/Logger.hpp"

#include <corvane/v1/control.pb.h>
#include <corvane/v1/telemetry.pb.h>

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane::app {

class DaemonConnection;

// What every live feed runs on: the main queue, the pool its blocking subscribe runs on, the log,
// a monotonic clock and where its streams come from (the daemon's when none is given).
struct FeedServices {
    std::shared_ptr<MainQueue> queue;
    std::shared_ptr<CallPool> calls;
    std::shared_ptr<Logger> log;
    std::function<std::chrono::steady_clock::time_point()> now;
    std::shared_ptr<FeedStreams> streams;
};

// The capture's FFT rows: the newest row, the max hold, the held floor and the waterfall's ring.
// One drain of waiting rows ends in one changed().
class SpectrumFeed : public QObject, public SpectrumFeedModel {
    Q_OBJECT

public:
    enum Change : unsigned {
        latestChanged = 1u << 0,
        holdChanged = 1u << 1,
        floorChanged = 1u << 2,
        rowsChanged = 1u << 3,
        descriptorChanged = 1u << 4,
        errorChanged = 1u << 5,
        subscriptionChanged = 1u << 6,
    };

    explicit SpectrumFeed(FeedServices services, QObject* parent = nullptr);

    void follow(const std::optional<corvane::v1::Capture>& capture,
                const std::shared_ptr<DaemonConnection>& connection);
    void stop();
    void resetFolds();
    void clearMaxHold();
    bool streamHeld() const { return stream_.held(); }

Q_SIGNALS:
    void changed(unsigned changes);

private:
    struct Seen;
    Seen seen() const;
    void announce(const Seen& before, unsigned also = 0);

    FeedServices services_;
    FeedStream<FFTRow, corvane::v1::StreamDescriptor> stream_;
};

// The held channel's telemetry.
class ChannelTelemetryFeed : public QObject, public ChannelTelemetryModel {
    Q_OBJECT

public:
    enum Change : unsigned {
        meterChanged = 1u << 0,
        logsChanged = 1u << 1,
        timeChanged = 1u << 2,
        errorChanged = 1u << 3,
    };

    explicit ChannelTelemetryFeed(FeedServices services, QObject* parent = nullptr);

    void follow(const Target& target, const std::shared_ptr<DaemonConnection>& connection);
    bool mark(Transmission::Marker marker, const corvane::v1::SampleTime& at);
    void stop();
    bool streamHeld() const { return stream_.held(); }

Q_SIGNALS:
    void changed(unsigned changes);

private:
    FeedServices services_;
    FeedStream<corvane::v1::TelemetryMsg> stream_;
};

// The held capture's clipping reports; onLevel after each one.
class CaptureLevelFeed : public QObject, public CaptureLevelModel {
    Q_OBJECT

public:
    enum Change : unsigned {
        levelChanged = 1u << 0,
        timeChanged = 1u << 1,
        errorChanged = 1u << 2,
        captureChanged = 1u << 3,
    };

    explicit CaptureLevelFeed(FeedServices services, QObject* parent = nullptr);

    std::function<void()> onLevel;

    void follow(const std::optional<std::string>& captureID, const std::shared_ptr<DaemonConnection>& connection);
    void stop();
    bool streamHeld() const { return stream_.held(); }

Q_SIGNALS:
    void changed(unsigned changes);

private:
    FeedServices services_;
    FeedStream<corvane::v1::TelemetryMsg> stream_;
};

// The octave bars of the held channel's audio. After a stream ends by itself it calls onEnded, at
// least a second after it subscribed, so the session can follow again.
class AudioLevelsFeed : public QObject, public AudioLevelsModel {
    Q_OBJECT

public:
    enum Change : unsigned {
        foldedChanged = 1u << 0,
        metersChanged = 1u << 1,
        descriptorChanged = 1u << 2,
        errorChanged = 1u << 3,
        subscriptionChanged = 1u << 4,
    };

    explicit AudioLevelsFeed(FeedServices services, QObject* parent = nullptr);
    ~AudioLevelsFeed() override;

    std::function<void()> onEnded;

    void follow(const std::optional<corvane::v1::Channel>& channel, uint64_t captureRate, bool shown,
                const std::shared_ptr<DaemonConnection>& connection);
    void meterChanged(const corvane::v1::Meter& record);
    void stop();
    bool streamHeld() const { return stream_.held(); }

Q_SIGNALS:
    void changed(unsigned changes);

private:
    void endedByItself(std::chrono::steady_clock::time_point began);

    FeedServices services_;
    FeedStream<FFTRow, corvane::v1::StreamDescriptor> stream_;
    std::shared_ptr<TimerHandle> again_;
};

} // namespace corvane::app
