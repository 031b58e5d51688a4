/*
 * Answers what the session's views ask, working each value out on call from the held ids, the
 * daemon's reported state, the spectrum and the telemetry. An empty optional stands for a value
 * that cannot be told yet, for instance because no capture or channel is held. Folding a meter is
 * the one step here that changes the session, and it marks the reading as changed for its views.
 */
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Plan/BookmarkGroup.hpp"
#include "CorvaneClient/Readings/ChannelMeasures.hpp"
#include "Session/AppSession.hpp"

namespace corvane::app {

std::optional<corvane::v1::DeviceDescriptor> AppSession::device() const {
    const auto cap = capture();
    return cap ? f_.state.device(cap->device_id()) : std::nullopt;
}

std::optional<corvane::v1::Sink> AppSession::sink() const {
    if (!f_.heldChannel.id) {
        return std::nullopt;
    }
    // The held id must still be listed by the daemon, and the sink must sit on the channel held
    // now. A sink left on an earlier channel therefore counts as none.
    auto s = f_.heldSink.current([this](const std::string& id) -> std::optional<corvane::v1::Sink> {
        for (const auto& sink : f_.state.sinks) {
            if (sink.sink_id() == id) {
                return sink;
            }
        }
        return std::nullopt;
    });
    if (!s || s->channel_id() != *f_.heldChannel.id) {
        return std::nullopt;
    }
    return s;
}

std::optional<std::string> AppSession::audioElsewhere() const {
    const std::string self = f_.daemon ? f_.daemon->identity().id : std::string();
    return ChannelFollow::playsThroughWords(f_.state, f_.heldChannel.id, f_.heldSink.id, self);
}

bool AppSession::isMuted() const {
    // Worked out from the sinks, not from the muted flag: the window is silent when it has no sink
    // of its own and its channel's audio is not reported as playing elsewhere.
    return !sink() && !audioElsewhere();
}

std::optional<uint64_t> AppSession::displayHz() const {
    // A requested frequency wins over the tuned one, so the display shows the new station before
    // the daemon confirms it. The frequency a sweep paused on comes last.
    if (f_.requestedHz) {
        return f_.requestedHz;
    }
    if (auto hz = tunedHz()) {
        return hz;
    }
    if (sweeping() && f_.sweep->paused) {
        return f_.sweep->paused->hz;
    }
    return std::nullopt;
}

bool AppSession::sweeping() const {
    return f_.sweep && !f_.sweep->restored;
}

std::optional<ChannelReading> AppSession::channelReading() const {
    const auto ch = channel();
    // A reading folded for an earlier channel is withheld until the first meter of the present one
    // replaces it.
    if (!ch || f_.reading.channelID != ch->channel_id()) {
        return std::nullopt;
    }
    return f_.reading;
}

std::optional<SubAudibleTone> AppSession::heardTone() const {
    const TransmissionLog* log = f_.telemetry->logs.log();
    if (log == nullptr) {
        return std::nullopt;
    }
    std::optional<SampleTime> since;
    // Tones are asked for from the moment of tuning, so one heard on the station before is not
    // shown for this one. With no such moment known, the log is asked without a limit.
    if (f_.telemetry->tunedAt) {
        since = SampleTime::from(*f_.telemetry->tunedAt);
    }
    return log->heardTone(since);
}

std::optional<double> AppSession::timeOnAirSeconds() const {
    const TransmissionLog* log = f_.telemetry->logs.log();
    if (log == nullptr || !f_.telemetry->newestTime) {
        return std::nullopt;
    }
    // Measured up to the newest sample time received, not the computer's clock, so the figure
    // stands still when telemetry stops.
    return log->timeOnAir(SampleTime::from(*f_.telemetry->newestTime));
}

std::optional<Bookmark> AppSession::onAirEntry() const {
    const auto hz = tunedHz();
    if (!hz) {
        return std::nullopt;
    }
    const auto group = BookmarkGroup::at(*hz, f_.bookmarks);
    if (!group) {
        return std::nullopt;
    }
    const TransmissionLog* log = f_.telemetry->logs.log();
    // A shared frequency is told apart by tone, so a bookmark is named just while a transmission
    // with a known tone is on the air.
    if (log == nullptr || !log->onAir() || !log->onAir()->tone) {
        return std::nullopt;
    }
    return group->speaker(log->onAir()->tone);
}

std::optional<double> AppSession::channelFloorDB() const {
    return ChannelMeasures::channelFloorDB(capture(), channel(), f_.spectrum->heldFloor.floorDB);
}

double AppSession::squelchOverNoiseDB() const {
    return ChannelMeasures::squelchOverNoiseDB(channel(), channelFloorDB());
}

std::optional<float> AppSession::squelchPerBinDB() const {
    return ChannelMeasures::squelchPerBinDB(capture(), channel(), f_.spectrum->heldFloor.floorDB);
}

std::optional<SampleClock::WallTime> AppSession::wallTime(const corvane::v1::SampleTime& time) const {
    const auto cap = capture();
    if (!cap) {
        return std::nullopt;
    }
    return SampleClock::wallTime(time, cap->anchor(), 0);
}

std::optional<double> AppSession::secondsAgo(const corvane::v1::SampleTime& time) const {
    return ChannelMeasures::secondsAgo(f_.telemetry->newestTime, time, capture());
}

std::vector<corvane::v1::GainWrite> AppSession::preferredGains(const corvane::v1::DeviceDescriptor& d) const {
    return AppPreferences::preferredGains(*services_.preferences, d);
}

uint64_t AppSession::preferredSampleRate(const corvane::v1::DeviceDescriptor& d) const {
    return AppPreferences::preferredSampleRate(*services_.preferences, d);
}

void AppSession::foldReading(const corvane::v1::Meter& meter, double atSeconds) {
    const auto ch = channel();
    if (!ch) {
        return;
    }
    // Folded on a copy and moved back when complete, so an exception on the way leaves the old
    // reading whole.
    ChannelReading next = f_.reading;
    next.fold(meter, atSeconds, ch->channel_id(), channelFloorDB(), ch->mode(), ch->bandwidth_hz());
    // Every fold tells the reading's views, as a new meter is news even at an equal level.
    f_.reading = std::move(next);
    mark(Field::reading);
}

} // namespace corvane::app
