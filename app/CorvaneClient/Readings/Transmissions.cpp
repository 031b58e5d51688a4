/*
 * Builds lists of finished transmissions from squelch, meter and sub-audible telemetry.
 * TransmissionLogs routes each message to a log, where an opening squelch starts a period, meter
 * reports raise its peaks and a closing squelch turns it into an entry. A recording marker cuts
 * the running period in two. A key has to be made current with tune before fold or mark find a log
 * to work on.
 */
#include "CorvaneClient/Readings/Transmissions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::app {

namespace {

// What a number without a value holds.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// Rate 0 stands for unknown and gives NaN instead of a division by zero; 12000 samples at 48000
// give 0.25.
double perRate(uint64_t samples, uint64_t rate) {
    return rate == 0 ? kNoValue : static_cast<double>(samples) / static_cast<double>(rate);
}

// The first value becomes the peak as it is, so negative levels are not measured against a made-up
// zero.
double raised(const std::optional<double>& peak, double value) {
    return peak ? std::max(*peak, value) : value;
}

} // namespace

void OnAir::meter(const v1::Meter& m) {
    // A NaN taken as the first peak would stick, because std::max(NaN, x) compares false and
    // returns the NaN.
    if (!std::isnan(m.snr_db())) {
        peakSNRDB = raised(peakSNRDB, m.snr_db());
    }
    if (!std::isnan(m.audio_dbfs())) {
        peakAudioDBFS = raised(peakAudioDBFS, m.audio_dbfs());
    }
}

void TransmissionLog::log(Transmission entry) {
    // An unknown length (NaN) is let through; 0.2 s is dropped and exactly 0.25 s is kept.
    if (!std::isnan(entry.seconds) && entry.seconds < shortestSeconds) {
        return;
    }
    closed_.insert(closed_.begin(), std::move(entry));
    if (closed_.size() > capacity) {
        closed_.resize(capacity);
    }
}

void TransmissionLog::fold(const v1::TelemetryMsg& message, uint64_t captureRate) {
    const SampleTime time = SampleTime::from(message.time());
    switch (message.body_case()) {
    case v1::TelemetryMsg::kSquelch: {
        const auto& t = message.squelch();
        if (t.channel_id() != channelID_) {
            return;
        }
        captureRate_ = captureRate;
        squelchOpen_ = t.open();
        // An opening replaces a period that is still running without logging it, and forgets a
        // tone heard while idle.
        if (t.open()) {
            onAir_ = OnAir{time, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
            tone_.reset();
            return;
        }
        // Moving from an optional leaves it engaged, so onAir_ still needs the reset below.
        const std::optional<OnAir> was = std::move(onAir_);
        // When no opening was seen, the start is counted back from the closing. The duration is
        // capped so the index cannot wrap: closing at 1000 with a duration of 4000 gives start 0.
        const SampleTime start =
            was ? was->since
                : SampleTime{time.captureID,
                             time.sampleIndex - std::min(t.duration_samples(), time.sampleIndex)};
        const std::optional<SubAudibleTone> heard = was && was->tone ? was->tone : tone_;
        onAir_.reset();
        tone_.reset();
        // This return comes after the resets, so a closing without a duration still ends the
        // period, just without an entry.
        if (t.duration_samples() == 0) {
            return;
        }
        Transmission entry;
        entry.start = start;
        entry.end = time;
        entry.tone = heard;
        // A period begun by a marker is measured from that marker, not by the message's duration:
        // marker at 48000, closing at 144000 and rate 48000 give 2 s. The message's peaks serve
        // only where no meter report gave one.
        if (was && was->startMarker) {
            entry.seconds =
                perRate(time.sampleIndex - std::min(start.sampleIndex, time.sampleIndex), captureRate);
            entry.peakSNRDB = was->peakSNRDB.value_or(t.peak_snr_db());
            entry.peakAudioDBFS = was->peakAudioDBFS.value_or(t.peak_audio_dbfs());
            entry.startMarker = was->startMarker;
        } else {
            entry.seconds = perRate(t.duration_samples(), captureRate);
            entry.peakSNRDB = t.peak_snr_db();
            entry.peakAudioDBFS = t.peak_audio_dbfs();
        }
        log(std::move(entry));
        return;
    }
    case v1::TelemetryMsg::kSubAudible: {
        if (message.sub_audible().channel_id() != channelID_) {
            return;
        }
        const auto tone = SubAudibleTone::from(message.sub_audible());
        if (!tone) {
            return;
        }
        if (onAir_) {
            onAir_->tone = tone;
        } else {
            tone_ = tone;
        }
        return;
    }
    case v1::TelemetryMsg::kMeter: {
        const auto& m = message.meter();
        if (m.channel_id() != channelID_) {
            return;
        }
        // Meter reports carry the squelch state too, so a log that saw no opening can still accept
        // a marker. They do not start a period themselves.
        squelchOpen_ = m.squelch_open();
        if (onAir_) {
            onAir_->meter(m);
        }
        return;
    }
    default:
        return;
    }
}

bool TransmissionLog::mark(Transmission::Marker marker, const SampleTime& at, uint64_t captureRate) {
    if (onAir_) {
        // The indices are unsigned and count within one capture, so another capture or an earlier
        // time would make the subtraction below meaningless or wrap it.
        if (at.captureID != onAir_->since.captureID || at.sampleIndex < onAir_->since.sampleIndex) {
            return false;
        }
        // An unknown rate leaves the last known one in use.
        if (captureRate != 0) {
            captureRate_ = captureRate;
        }
        Transmission entry;
        entry.start = onAir_->since;
        entry.end = at;
        entry.seconds = perRate(at.sampleIndex - onAir_->since.sampleIndex, captureRate_);
        entry.peakSNRDB = onAir_->peakSNRDB.value_or(kNoValue);
        entry.peakAudioDBFS = onAir_->peakAudioDBFS.value_or(kNoValue);
        entry.tone = onAir_->tone;
        entry.startMarker = onAir_->startMarker;
        entry.endMarker = marker;
        // A first part under the shortest length is dropped by log, yet the new period still
        // begins.
        log(std::move(entry));
    } else {
        if (!squelchOpen_) {
            return false;
        }
        if (captureRate != 0) {
            captureRate_ = captureRate;
        }
    }
    // Peaks and tone start empty, so the second part holds only what is heard after the marker.
    // The same marker ends one entry and starts the next.
    onAir_ = OnAir{at, std::nullopt, marker, std::nullopt, std::nullopt};
    tone_.reset();
    return true;
}

std::optional<double> TransmissionLog::timeOnAir(const SampleTime& at) const {
    if (!onAir_ || captureRate_ == 0 || at.captureID != onAir_->since.captureID ||
        at.sampleIndex < onAir_->since.sampleIndex) {
        return std::nullopt;
    }
    return perRate(at.sampleIndex - onAir_->since.sampleIndex, captureRate_);
}

std::optional<SubAudibleTone> TransmissionLog::heardTone(const std::optional<SampleTime>& since) const {
    if (onAir_ && onAir_->tone) {
        return onAir_->tone;
    }
    if (!since) {
        return std::nullopt;
    }
    // Entries are newest first, so the first match is the newest.
    for (const auto& t : closed_) {
        if (t.tone && t.end.captureID == since->captureID && t.end.sampleIndex >= since->sampleIndex) {
            return t.tone;
        }
    }
    return std::nullopt;
}

void TransmissionLog::dropOpenState() {
    onAir_.reset();
    tone_.reset();
    squelchOpen_ = false;
}

bool ChannelFrequencyWatch::observe(int64_t offsetHz, std::optional<uint64_t> centerHz,
                                    bool ownCentreMoveInFlight) {
    if (!centerHz) {
        return false;
    }
    // During the app's own move the new centre can arrive before its offset. Adding the old offset
    // would report a frequency that was never tuned, so nothing is stored yet.
    if (offsetHz_ == offsetHz && ownCentreMoveInFlight) {
        return false;
    }
    offsetHz_ = offsetHz;
    const int64_t absolute = static_cast<int64_t>(*centerHz) + offsetHz;
    if (absolute < 0) {
        return false;
    }
    const auto hz = static_cast<uint64_t>(absolute);
    // The first known frequency is not a change, since there is nothing to compare it with.
    const bool changed = tunedHz_ && *tunedHz_ != hz;
    tunedHz_ = hz;
    return changed;
}

const TransmissionLog* TransmissionLogs::log() const {
    return current_ ? log(*current_) : nullptr;
}

const TransmissionLog* TransmissionLogs::log(const Key& key) const {
    const auto it = logs_.find(key);
    return it == logs_.end() ? nullptr : &it->second;
}

void TransmissionLogs::endWaiting() {
    for (const Key& k : waiting_) {
        // After tuning back, the current key may itself be waiting; its running period must
        // survive.
        if (current_ && k == *current_) {
            continue;
        }
        if (const auto it = logs_.find(k); it != logs_.end()) {
            it->second.dropOpenState();
        }
    }
    waiting_.clear();
}

bool TransmissionLogs::tune(const Key& key, const std::string& channelID) {
    if (current_) {
        const auto it = logs_.find(*current_);
        if (*current_ == key && it != logs_.end() && it->second.channelID() == channelID) {
            return false;
        }
        if (it != logs_.end()) {
            // The same channel moved in frequency or mode, so its old log may still get a closing.
            // The key is queued once, however often it is left.
            if (it->second.channelID() == channelID) {
                if (!(*current_ == key) && it->second.onAir() &&
                    std::find(waiting_.begin(), waiting_.end(), *current_) == waiting_.end()) {
                    waiting_.push_back(*current_);
                }
            } else {
                // Closings of the former channel are no longer expected. endWaiting skips the
                // current key, so that log is dropped separately.
                endWaiting();
                logs_.find(*current_)->second.dropOpenState();
            }
        }
    }
    if (const auto it = logs_.find(key); it != logs_.end()) {
        // The entries stay with the frequency and mode, but a running period belongs to the former
        // channel.
        if (it->second.channelID() != channelID) {
            it->second.setChannelID(channelID);
            it->second.dropOpenState();
        }
    } else {
        logs_.emplace(key, TransmissionLog(channelID));
    }
    // Moving the key to the back means the eviction below cannot hit the current one.
    std::erase(order_, key);
    order_.push_back(key);
    current_ = key;
    while (order_.size() > capacity) {
        // A copy, because erasing from order_ would leave a reference pointing at another key.
        const Key oldest = order_.front();
        order_.erase(order_.begin());
        logs_.erase(oldest);
        std::erase(waiting_, oldest);
    }
    return true;
}

void TransmissionLogs::leave() {
    endWaiting();
    if (current_) {
        if (const auto it = logs_.find(*current_); it != logs_.end()) {
            it->second.dropOpenState();
        }
    }
    current_.reset();
}

void TransmissionLogs::fold(const v1::TelemetryMsg& message, uint64_t captureRate) {
    // After a move from A to B while on air, the next closing goes to A and later messages go to
    // B. An opening instead means that closing is no longer awaited, so the waiting periods are
    // dropped and B takes the opening.
    if (message.has_squelch() && !waiting_.empty()) {
        const auto it = logs_.find(waiting_.front());
        if (it != logs_.end() && it->second.channelID() == message.squelch().channel_id()) {
            if (message.squelch().open()) {
                endWaiting();
            } else {
                waiting_.erase(waiting_.begin());
                it->second.fold(message, captureRate);
                return;
            }
        }
    }
    if (current_) {
        if (const auto it = logs_.find(*current_); it != logs_.end()) {
            it->second.fold(message, captureRate);
        }
    }
}

bool TransmissionLogs::mark(Transmission::Marker marker, const SampleTime& at, uint64_t captureRate) {
    if (!current_) {
        return false;
    }
    const auto it = logs_.find(*current_);
    return it != logs_.end() && it->second.mark(marker, at, captureRate);
}

} // namespace corvane::app
