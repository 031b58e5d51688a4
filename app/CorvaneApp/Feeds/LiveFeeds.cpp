/*
 * Keeps four feed models in step with streams from the daemon and tells Qt listeners what moved.
 * On a follow the model answers stop, keep or restart; a restart gives the stream an open that
 * blocks on the call pool, and handlers that run on the main queue and fold what arrives into the
 * model. Changes leave through one signal carrying a mask of flags, often found by comparing the
 * state before and after a step. Stopping a stream moves its generation on, so answers and drains
 * still queued from an earlier subscription are dropped before they touch the model.
 */
#include "Feeds/LiveFeeds.hpp"

#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Link/MessageEquality.hpp"

#include <cmath>
#include <utility>

namespace corvane::app {

namespace {

// Only the stream source and the clock get defaults; the queue, the call pool and the logger pass
// through as given. The constructors build stream_ from services_, so services_ has to be declared
// ahead of stream_.
FeedServices completed(FeedServices services) {
    if (!services.streams) {
        services.streams = std::make_shared<DaemonFeedStreams>();
    }
    if (!services.now) {
        services.now = [] { return std::chrono::steady_clock::now(); };
    }
    return services;
}

FeedLog logTo(const std::shared_ptr<Logger>& log) {
    // The lambda holds its own reference to the logger. With no logger it is still callable and
    // drops the message.
    return [log](std::string_view category, std::string_view message) {
        if (log) {
            log->log(category, message);
        }
    };
}

template <class M> bool sameMessage(const std::optional<M>& a, const std::optional<M>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    // Past the check above, an empty a means b is empty too, so neither is dereferenced unless
    // both hold a message.
    return !a || messagesEqual(*a, *b);
}

} // namespace

// --- Spectrum ---

struct SpectrumFeed::Seen {
    float floorDB;
    std::int64_t rows;
    std::optional<corvane::v1::StreamDescriptor> descriptor;
    std::optional<CorvaneError> error;
    std::optional<std::string> capture;
    // The hold is remembered by its row and bin counts, not its levels. Levels that change under
    // equal counts go unnoticed by announce, which is why some callers pass holdChanged
    // themselves.
    std::int64_t holdRows;
    std::size_t holdBins;
};

SpectrumFeed::SpectrumFeed(FeedServices services, QObject* parent)
    : QObject(parent), services_(completed(std::move(services))), stream_(services_.queue, services_.calls) {
    log = logTo(services_.log);
}

SpectrumFeed::Seen SpectrumFeed::seen() const {
    return {heldFloor.floorDB, rows,         descriptor, error, subscribedCapture,
            hold.rows,         hold.levelsDB.size()};
}

// Compares the present state with the snapshot, adds the flags in also, and emits once at most; an
// empty mask emits nothing.
void SpectrumFeed::announce(const Seen& before, unsigned also) {
    unsigned changes = also;
    const float floor = heldFloor.floorDB;
    // NaN is unequal to itself, so a plain comparison would report a floor that stays NaN as
    // changed every time. NaN to NaN sets no flag here, NaN to -90 does.
    if (!(floor == before.floorDB || (std::isnan(floor) && std::isnan(before.floorDB)))) {
        changes |= floorChanged;
    }
    if (rows != before.rows) {
        changes |= rowsChanged;
    }
    if (!sameMessage(descriptor, before.descriptor)) {
        changes |= descriptorChanged;
    }
    if (error != before.error) {
        changes |= errorChanged;
    }
    if (subscribedCapture != before.capture) {
        changes |= subscriptionChanged;
    }
    if (hold.rows != before.holdRows || hold.levelsDB.size() != before.holdBins) {
        changes |= holdChanged;
    }
    if (changes != 0) {
        Q_EMIT changed(changes);
    }
}

void SpectrumFeed::follow(const std::optional<corvane::v1::Capture>& capture,
                          const std::shared_ptr<DaemonConnection>& connection) {
    // Taken before the model's follow, so the announce at the end also covers what that call
    // changes, even on keep. A restart stops and subscribes in between, and only the net
    // difference is signalled.
    const Seen before = seen();
    switch (SpectrumFeedModel::follow(capture, connection != nullptr, stream_.held())) {
    case FeedFollow::stop:
        // The stream stops before the model is cleared, so no row from the old subscription can be
        // folded in afterwards.
        stream_.stop();
        SpectrumFeedModel::stopped();
        break;
    case FeedFollow::keep:
        break;
    case FeedFollow::restart: {
        stream_.stop();
        SpectrumFeedModel::stopped();
        // Dereferenced unchecked: restart must be answered only when there is a capture, and a
        // connection for the open below.
        subscribe(*capture);
        const std::string id = capture->capture_id();
        auto streams = services_.streams;
        stream_.start(
            [streams, connection, id](std::stop_token stop) {
                // This runs on a pool thread, so it captures copies and no this; the model is
                // touched only by the handlers, on the main queue.
                auto feed =
                    streams->captureFft(*connection, id, bins, rowsPerSecond, corvane::v1::DB_U8,
                                        corvane::v1::ROW_SNAPSHOT, corvane::v1::LATEST_WINS, buffer, stop);
                return decltype(stream_)::Opened{std::move(feed.descriptor), std::move(feed.rows)};
            },
            {.opened =
                 [this](const corvane::v1::StreamDescriptor& answer) {
                     // The answer arrives after follow has returned, so the handler takes a
                     // snapshot of its own.
                     const Seen was = seen();
                     opened(answer);
                     announce(was);
                 },
             .item = [this](FFTRow& row) { ingest(row); },
             .drained = [this] { Q_EMIT changed(latestChanged | holdChanged | rowsChanged); },
             .ended =
                 [this](const std::optional<CorvaneError>& failure) {
                     const Seen was = seen();
                     ended(failure);
                     announce(was);
                 }});
        break;
    }
    }
    announce(before);
}

void SpectrumFeed::stop() {
    const Seen before = seen();
    stream_.stop();
    SpectrumFeedModel::stopped();
    announce(before);
}

void SpectrumFeed::resetFolds() {
    const Seen before = seen();
    SpectrumFeedModel::resetFolds();
    // The counts may be the same before and after a reset, so the flag is forced.
    announce(before, holdChanged);
}

void SpectrumFeed::clearMaxHold() {
    const Seen before = seen();
    SpectrumFeedModel::clearMaxHold();
    announce(before, holdChanged);
}

// --- Channel telemetry ---

ChannelTelemetryFeed::ChannelTelemetryFeed(FeedServices services, QObject* parent)
    : QObject(parent), services_(completed(std::move(services))), stream_(services_.queue, services_.calls) {
    log = logTo(services_.log);
}

void ChannelTelemetryFeed::follow(const Target& target, const std::shared_ptr<DaemonConnection>& connection) {
    const auto logsBefore = logs;
    const auto tunedBefore = tunedAt;
    const auto newestBefore = newestTime;
    const bool hadMeter = meter.has_value();
    const FeedFollow next = ChannelTelemetryModel::follow(target, connection != nullptr, stream_.held());
    if (next == FeedFollow::stop) {
        stream_.stop();
        ChannelTelemetryModel::stopped();
    } else if (next == FeedFollow::restart) {
        stream_.stop();
        // The id is read from the model, not from target, so a restart relies on the model's
        // follow having set channel.
        const std::string id = *channel;
        auto streams = services_.streams;
        stream_.start(
            [streams, connection, id](std::stop_token) {
                // The stop token goes unused here. A stop during this open takes effect once the
                // answer reaches the main queue, where the generation no longer matches and the
                // stream is let go.
                return decltype(stream_)::Opened{{}, streams->telemetry(*connection, subscription(id), buffer)};
            },
            {.opened = nullptr,
             .item =
                 [this](corvane::v1::TelemetryMsg& message) {
                     const bool meterBefore = meter.has_value();
                     fold(message);
                     // A message without a meter still counts when folding it made the held meter
                     // appear or vanish.
                     const bool meterMoved = message.has_meter() || meterBefore != meter.has_value();
                     Q_EMIT changed(logsChanged | timeChanged | (meterMoved ? unsigned(meterChanged) : 0u));
                 },
             .drained = nullptr,
             .ended =
                 [this](const std::optional<CorvaneError>& failure) {
                     // A clean end or a repeat of the same error signals nothing. The stream stays
                     // held after it ends, until something stops it.
                     if (failure && error != failure) {
                         error = failure;
                         Q_EMIT changed(errorChanged);
                     }
                 }});
    }
    unsigned changes = 0;
    if (!(logs == logsBefore)) {
        changes |= logsChanged;
    }
    if (!sameMessage(tunedAt, tunedBefore) || !sameMessage(newestTime, newestBefore)) {
        changes |= timeChanged;
    }
    if (hadMeter != meter.has_value()) {
        changes |= meterChanged;
    }
    if (changes != 0) {
        Q_EMIT changed(changes);
    }
}

bool ChannelTelemetryFeed::mark(Transmission::Marker marker, const corvane::v1::SampleTime& at) {
    const bool began = ChannelTelemetryModel::mark(marker, at);
    // Emitted whatever mark returns, so a marker that begins nothing still refreshes the logs.
    Q_EMIT changed(logsChanged);
    return began;
}

void ChannelTelemetryFeed::stop() {
    stream_.stop();
    ChannelTelemetryModel::stopped();
    Q_EMIT changed(meterChanged | logsChanged | timeChanged);
}

// --- Capture level ---

CaptureLevelFeed::CaptureLevelFeed(FeedServices services, QObject* parent)
    : QObject(parent), services_(completed(std::move(services))), stream_(services_.queue, services_.calls) {}

void CaptureLevelFeed::follow(const std::optional<std::string>& captureID,
                              const std::shared_ptr<DaemonConnection>& connection) {
    const auto captureBefore = capture;
    const bool hadLevel = level.has_value();
    const FeedFollow next = CaptureLevelModel::follow(captureID, connection != nullptr, stream_.held());
    if (next == FeedFollow::keep) {
        return;
    }
    stream_.stop();
    if (next == FeedFollow::stop) {
        CaptureLevelModel::stopped();
    } else {
        subscribe(*captureID);
        auto streams = services_.streams;
        const std::string id = *captureID;
        stream_.start(
            [streams, connection, id](std::stop_token) {
                return decltype(stream_)::Opened{{}, streams->telemetry(*connection, subscription(id), buffer)};
            },
            {.opened = nullptr,
             .item =
                 [this](corvane::v1::TelemetryMsg& message) {
                     const auto levelBefore = level;
                     const auto timeBefore = time;
                     // A message the model does not take ends here, with no signal and no onLevel
                     // call.
                     if (!fold(message)) {
                         return;
                     }
                     unsigned changes = 0;
                     if (!sameMessage(level, levelBefore)) {
                         changes |= levelChanged;
                     }
                     if (!sameMessage(time, timeBefore)) {
                         changes |= timeChanged;
                     }
                     if (changes != 0) {
                         Q_EMIT changed(changes);
                     }
                     // Called for each message the model takes, even when level and time came out
                     // equal and no signal was sent.
                     if (onLevel) {
                         onLevel();
                     }
                 },
             .drained = nullptr,
             .ended =
                 [this](const std::optional<CorvaneError>& failure) {
                     if (failure && error != failure) {
                         error = failure;
                         Q_EMIT changed(errorChanged);
                     }
                 }});
    }
    unsigned changes = 0;
    if (capture != captureBefore) {
        changes |= captureChanged;
    }
    if (hadLevel) {
        changes |= levelChanged | timeChanged;
    }
    if (changes != 0) {
        Q_EMIT changed(changes);
    }
}

void CaptureLevelFeed::stop() {
    // Stopping is following no capture. If the model answers keep, nothing is stopped or
    // signalled.
    follow(std::nullopt, nullptr);
}

// --- Audio levels ---

AudioLevelsFeed::AudioLevelsFeed(FeedServices services, QObject* parent)
    : QObject(parent), services_(completed(std::move(services))), stream_(services_.queue, services_.calls) {
    log = logTo(services_.log);
}

AudioLevelsFeed::~AudioLevelsFeed() {
    // The delayed callback holds a bare this, so it must not outlive the feed. stream_ stops
    // itself in its own destructor.
    if (again_) {
        again_->cancel();
    }
}

void AudioLevelsFeed::follow(const std::optional<corvane::v1::Channel>& held, uint64_t captureRate, bool shown,
                             const std::shared_ptr<DaemonConnection>& connection) {
    const FeedFollow next = AudioLevelsModel::follow(held, captureRate, shown, connection != nullptr, stream_.held());
    if (next == FeedFollow::keep) {
        return;
    }
    // Also cancels a pending delayed callback and emits its flags, so a restart sends two signals:
    // this one and subscriptionChanged at the end.
    stop();
    if (next == FeedFollow::stop) {
        return;
    }
    subscribe(*held);
    const std::string id = held->channel_id();
    // Read before the open is submitted, so the time measured at the end includes the wait for the
    // open.
    const auto began = services_.now();
    auto streams = services_.streams;
    stream_.start(
        [streams, connection, id](std::stop_token stop) {
            auto feed = streams->channelFft(*connection, id, corvane::v1::TAP_DEMOD, bins, rowsPerSecond,
                                            corvane::v1::DB_F32, corvane::v1::LATEST_WINS, buffer, stop);
            return decltype(stream_)::Opened{std::move(feed.descriptor), std::move(feed.rows)};
        },
        {.opened =
             [this](const corvane::v1::StreamDescriptor& answer) {
                 opened(answer);
                 Q_EMIT changed(descriptorChanged);
             },
         .item = [this](FFTRow& row) { ingest(row); },
         .drained = [this] { Q_EMIT changed(foldedChanged); },
         .ended =
             [this, began](const std::optional<CorvaneError>& failure) {
                 if (failure) {
                     failed(*failure);
                     Q_EMIT changed(errorChanged);
                     return;
                 }
                 endedByItself(began);
             }});
    Q_EMIT changed(subscriptionChanged);
}

void AudioLevelsFeed::endedByItself(std::chrono::steady_clock::time_point began) {
    const double lasted = std::chrono::duration<double>(services_.now() - began).count();
    const double wait = endedAfter(lasted);
    const std::uint64_t generation = stream_.generation();
    auto again = [this, generation] {
        // The callback may run long after it was made. If generation 4 was captured and a stop has
        // since made it 5, the callback belongs to an older subscription and does nothing.
        if (stream_.generation() != generation || !stream_.held()) {
            return;
        }
        // The task is over: forget it so the next follow subscribes anew.
        stream_.stop();
        released();
        Q_EMIT changed(subscriptionChanged);
        // Called last, when the stream is no longer held, so a follow made from inside it sees the
        // feed as free to subscribe.
        if (onEnded) {
            onEnded();
        }
    };
    if (wait <= 0) {
        // This runs inside the stream's ended handler and clears the stored handlers. The drain
        // calls from its own copy, so the running closure survives that.
        again();
        return;
    }
    if (again_) {
        again_->cancel();
    }
    again_ = services_.queue->postAfter(std::chrono::duration_cast<MainQueue::Duration>(
                                            std::chrono::duration<double>(wait)),
                                        std::move(again));
}

void AudioLevelsFeed::meterChanged(const corvane::v1::Meter& record) {
    const double rms = rmsDB;
    const double peak = peakDB;
    const auto open = squelchOpen;
    const auto foldedBefore = folded;
    AudioLevelsModel::meterChanged(record);
    // Levels may be NaN, so two NaNs count as equal; otherwise every record would signal a change
    // while they stay NaN.
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    unsigned changes = 0;
    if (!same(rms, rmsDB) || !same(peak, peakDB) || open != squelchOpen) {
        changes |= metersChanged;
    }
    if (folded != foldedBefore) {
        changes |= foldedChanged;
    }
    if (changes != 0) {
        Q_EMIT changed(changes);
    }
}

void AudioLevelsFeed::stop() {
    if (again_) {
        again_->cancel();
        again_.reset();
    }
    stream_.stop();
    stopped();
    // All five flags go out without comparing, even when the feed was already idle.
    Q_EMIT changed(foldedChanged | metersChanged | descriptorChanged | errorChanged | subscriptionChanged);
}

} // namespace corvane::app
