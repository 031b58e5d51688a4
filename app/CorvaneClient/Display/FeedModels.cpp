/*
 * Turns spectrum rows and telemetry messages into the readings a display shows, and decides when
 * the stream behind a feed has to change. A caller asks follow() first; it answers stop, keep or
 * restart by comparing what is wanted with what was last subscribed. The spectrum, capture level
 * and audio models then expect subscribe() on a restart, while the channel telemetry model has
 * already recorded its new channel inside follow(). After that, opened() takes the stream's
 * description, ingest() or fold() takes the data, and stopped() forgets the subscription. Messages
 * reach the log only through a sink that may be unset.
 */
#include "CorvaneClient/Display/FeedModels.hpp"

#include "CorvaneClient/Plan/SubAudibleTone.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "CorvaneClient/Text/FixedText.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace corvane::app {

namespace {

// An unset sink is skipped, because calling an empty std::function throws. The message is built by
// the caller either way.
void say(const FeedLog& log, std::string_view category, const std::string& message) {
    if (log) {
        log(category, message);
    }
}

std::string decimal(uint64_t v) {
    return std::to_string(v);
}

} // namespace

// --- Signposts ---

WaterfallSignposts& WaterfallSignposts::shared() {
    static WaterfallSignposts signposts;
    return signposts;
}

void WaterfallSignposts::row(std::uint64_t seq) {
    ++rows_;
    // The text is built only for a set trace, so without one a row costs just the count.
    if (trace) {
        trace("row seq=" + decimal(seq));
    }
}

void WaterfallSignposts::draw(std::uint64_t seq, double seconds) {
    ++draws_;
    if (trace) {
        trace("draw seq=" + decimal(seq) + " " + fixedText(seconds, 6) + " s");
    }
}

std::vector<GainSignature> GainSignature::of(const corvane::v1::Capture& capture) {
    std::vector<GainSignature> out;
    out.reserve(static_cast<size_t>(capture.gains_size()));
    for (const auto& g : capture.gains()) {
        out.push_back({g.element(), g.db(), g.auto_()});
    }
    // Sorting makes two signatures equal whatever order the capture lists its elements in, so a
    // mere reordering does not look like a gain change to follow().
    std::stable_sort(out.begin(), out.end(),
                     [](const GainSignature& a, const GainSignature& b) { return a.element < b.element; });
    return out;
}

// --- Spectrum ---

FeedFollow SpectrumFeedModel::follow(const std::optional<corvane::v1::Capture>& capture, bool connected,
                                     bool streamHeld) {
    if (!capture || !connected) {
        return FeedFollow::stop;
    }
    // The stream is kept only for the same capture at the same sample rate. The rate matters
    // because ingest() passes it to the held floor along with sample indexes.
    if (subscribedCapture == capture->capture_id() && capture->sample_rate() == subscribedRate && streamHeld) {
        auto signature = GainSignature::of(*capture);
        // A gain change shifts the levels but not the stream, so only the folds restart; otherwise
        // max hold and median would mix levels from two gain settings. Storing the new signature
        // keeps the next follow() from resetting again.
        if (signature != subscribedGains) {
            subscribedGains = std::move(signature);
            resetFolds();
        }
        return FeedFollow::keep;
    }
    // Nothing is recorded here, so follow() goes on answering restart until subscribe() has run.
    return FeedFollow::restart;
}

// The row and gap counts are not touched, so they run on across a restart unless stopped() comes
// between.
void SpectrumFeedModel::subscribe(const corvane::v1::Capture& capture) {
    resetFolds();
    subscribedCapture = capture.capture_id();
    subscribedRate = capture.sample_rate();
    subscribedGains = GainSignature::of(capture);
}

// Only the bookkeeping and the counts go. The latest row, the folds and the waterfall keep their
// last contents, and the folds are cleared by the next subscribe().
void SpectrumFeedModel::stopped() {
    subscribedCapture.reset();
    subscribedRate = 0;
    subscribedGains.clear();
    rows = 0;
    gaps = 0;
}

void SpectrumFeedModel::resetFolds() {
    hold.reset();
    heldFloor.reset();
    // NaN stands for no row yet: ingest() then takes the next row's median whole instead of easing
    // towards it from a stale value.
    medianDB = std::numeric_limits<float>::quiet_NaN();
}

std::string SpectrumFeedModel::openedLine(const corvane::v1::StreamDescriptor& answer) {
    const auto& fft = answer.fft();
    return "fft " + answer.stream_id() + ": " + decimal(fft.bins()) + " bins, " +
           shortestText(fft.rows_per_second()) + " rows/s, " + corvane::v1::FftBinFormat_Name(fft.bin_format()) +
           ", centre " + decimal(answer.center_hz()) + " span " + decimal(answer.span_hz());
}

void SpectrumFeedModel::opened(const corvane::v1::StreamDescriptor& answer) {
    descriptor = answer;
    // A failure belongs to the stream it ended; with this one answering, the radio's clipping may
    // be named again.
    error.reset();
    say(log, "feed", openedLine(answer));
}

// The order matters: the row's median feeds the smoothed median, which in turn feeds the held
// floor. The waterfall gets the row's own levels, not the smoothed ones.
void SpectrumFeedModel::ingest(const FFTRow& row) {
    WaterfallSignposts::shared().row(row.seq);
    latest = row.levelsDB;
    hold.fold(row.levelsDB);
    const float rowMedian = SpectrumFold::medianDB(row.levelsDB);
    // An exponential average with weight 0.1: at -100 dB, a row with a median of -90 moves it to
    // -99. The first row after a reset seeds it directly.
    medianDB = std::isnan(medianDB) ? rowMedian : medianDB + (rowMedian - medianDB) * medianWeight;
    // Read before the fold so that a move of the floor can be noticed and logged.
    const float before = heldFloor.floorDB;
    heldFloor.fold(medianDB, row.time.sample_index(), subscribedRate);
    const float after = heldFloor.floorDB;
    // A floor that was NaN has only just become known, which is not a move, so it gets no line.
    if (!std::isnan(before) && after != before) {
        say(log, "feed",
            "floor " + shortestText(before) + " -> " + shortestText(after) + " dBFS (median " +
                shortestText(medianDB) + ")");
    }
    waterfall.append(row.levelsDB, row.seq, row.time);
    ++rows;
    if (row.gap) {
        ++gaps;
    }
    // At the 30 rows per second of rowsPerSecond, 900 rows make one summary about every 30
    // seconds.
    if (rows % summaryEvery == 0) {
        say(log, "feed",
            std::to_string(rows) + " rows, " + std::to_string(gaps) + " gaps, floor " +
                shortestText(heldFloor.floorDB) + " dBFS");
    }
}

// The subscription stays recorded after either kind of end, so follow() still answers keep for as
// long as the caller reports the stream as held.
void SpectrumFeedModel::ended(const std::optional<CorvaneError>& failure) {
    if (!failure) {
        say(log, "feed", "fft stream ended after " + std::to_string(rows) + " rows");
        return;
    }
    // Stays until the next opened() clears it; a plain end leaves it as it was.
    error = failure;
    say(log, "feed", "fft stream failed: " + failure->description());
}

float SpectrumFeedModel::rampFloorDB() const {
    return std::isnan(heldFloor.floorDB) ? heldFloor.floorDB : heldFloor.floorDB + 6.0f;
}

// --- Capture level ---

FeedFollow CaptureLevelModel::follow(const std::optional<std::string>& captureID, bool connected,
                                     bool streamHeld) const {
    if (!captureID || !connected) {
        return FeedFollow::stop;
    }
    // captureID holds a value here, so an empty capture never matches and leads to a restart.
    if (capture == captureID && streamHeld) {
        return FeedFollow::keep;
    }
    return FeedFollow::restart;
}

void CaptureLevelModel::subscribe(const std::string& captureID) {
    // Clears the old level and time first, so that a reading from the previous capture is not
    // shown for the new one.
    stopped();
    capture = captureID;
}

void CaptureLevelModel::stopped() {
    capture.reset();
    level.reset();
    time.reset();
}

// The level and its time are replaced together, so they belong to the same message.
bool CaptureLevelModel::fold(const corvane::v1::TelemetryMsg& message) {
    if (message.body_case() != corvane::v1::TelemetryMsg::kCaptureLevel) {
        return false;
    }
    level = message.capture_level();
    time = message.time();
    return true;
}

corvane::v1::TelemetrySubscription CaptureLevelModel::subscription(const std::string& captureID) {
    corvane::v1::TelemetrySubscription s;
    s.set_capture_id(captureID);
    s.add_types(corvane::v1::CAPTURE_LEVEL);
    return s;
}

// --- Channel telemetry ---

FeedFollow ChannelTelemetryModel::follow(const Target& target, bool connected, bool streamHeld) {
    // Stored before any return, so seconds() and the logs use the newest rate even when the answer
    // is keep.
    captureRate = target.captureRate;
    if (!target.channelID || !connected) {
        return FeedFollow::stop;
    }
    // A retune within the same channel needs no new stream; it only moves the frequency watch and
    // switches the log.
    if (channel == target.channelID && streamHeld) {
        observe(target);
        showLog(target.mode);
        return FeedFollow::keep;
    }
    // The order is needed: stopped() empties channel, so the new one is set after it, and
    // showLog() does nothing without a channel and a tuned frequency, so observe() comes before
    // it. The fresh watch keeps the old channel's frequency out of the new one.
    stopped();
    channel = target.channelID;
    lastTone.reset();
    frequency = ChannelFrequencyWatch();
    observe(target);
    showLog(target.mode);
    return FeedFollow::restart;
}

void ChannelTelemetryModel::observe(const Target& target) {
    // Without an offset the watch keeps what it last saw.
    if (target.offsetHz) {
        frequency.observe(*target.offsetHz, target.centerHz, target.centreMoveInFlight);
    }
}

void ChannelTelemetryModel::showLog(const std::optional<corvane::v1::DemodMode>& mode) {
    if (!frequency.tunedHz() || !mode || !channel) {
        return;
    }
    const TransmissionLogs::Key key{*frequency.tunedHz(), *mode};
    // Read before tune(), which may change the current log. With no current log this is a first
    // tuning rather than a move, and no retune line is written.
    const bool movedAway = logs.current() && *logs.current() != key;
    if (!logs.tune(key, *channel)) {
        return;
    }
    // Right after a restart newestTime is empty, so tunedAt is too, and fold() fills it from the
    // first message.
    tunedAt = newestTime;
    if (!movedAway) {
        return;
    }
    // Forgotten so that the same tone heard on the new frequency is logged again.
    lastTone.reset();
    const TransmissionLog* now = logs.log();
    const size_t heard = now ? now->closed().size() : 0;
    say(log, "telemetry",
        "retuned to " + decimal(key.frequencyHz) + " Hz " + DemodMode::word(key.mode) + "; its log has " +
            std::to_string(heard) + " transmissions, " + std::to_string(logs.count()) + " logs kept");
}

void ChannelTelemetryModel::stopped() {
    channel.reset();
    meter.reset();
    logs.leave();
    // Both times count samples of the stream being left, so they must not date anything in the
    // next one.
    newestTime.reset();
    tunedAt.reset();
}

// Converts a sample index to seconds: index 4800000 at 2400000 samples per second is 2.0. An
// unknown rate gives NaN rather than a division by zero.
double ChannelTelemetryModel::seconds(const corvane::v1::SampleTime& at) const {
    if (captureRate == 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return static_cast<double>(at.sample_index()) / static_cast<double>(captureRate);
}

void ChannelTelemetryModel::fold(const corvane::v1::TelemetryMsg& message) {
    newestTime = message.time();
    if (!tunedAt) {
        tunedAt = message.time();
    }
    if (message.body_case() == corvane::v1::TelemetryMsg::kSubAudible) {
        foldTone(message.sub_audible());
    } else if (message.body_case() == corvane::v1::TelemetryMsg::kMeter) {
        meter = message.meter();
        ++meters;
        if (onMeter) {
            onMeter(message.meter(), seconds(message.time()));
        }
        // The count has already gone up, so the first record is logged, then the 301st and the
        // 601st.
        if (meters % meterLineEvery == 1) {
            logMeter(message.meter());
        }
    }
    // The logs get the message whatever its kind, and before logClose(), which looks for the
    // transmission this message may just have closed.
    logs.fold(message, captureRate);
    if (message.body_case() == corvane::v1::TelemetryMsg::kSquelch && !message.squelch().open() &&
        message.squelch().duration_samples() != 0) {
        logClose(message);
    }
}

void ChannelTelemetryModel::foldTone(const corvane::v1::SubAudible& report) {
    const auto tone = SubAudibleTone::from(report);
    std::string words = tone ? tone->words() : "none";
    // Only a change is logged. An empty lastTone differs from any text, so the first report after
    // a reset is logged even when it is "none".
    if (words == lastTone) {
        return;
    }
    lastTone = words;
    if (!tone) {
        say(log, "telemetry", "no tone (" + corvane::v1::SubAudibleKind_Name(report.kind()) + ")");
    } else if (report.kind() == corvane::v1::SUB_AUDIBLE_DCS) {
        say(log, "telemetry",
            words + " (dev " + fixedText(report.deviation_hz(), 0) + " Hz, confidence " +
                fixedText(report.confidence(), 2) + ")");
    } else {
        say(log, "telemetry",
            words + " Hz (measured " + fixedText(report.tone_hz(), 1) + ", dev " +
                fixedText(report.deviation_hz(), 0) + " Hz, tone/band " + fixedText(report.tone_snr_db(), 0) +
                " dB)");
    }
}

void ChannelTelemetryModel::logMeter(const corvane::v1::Meter& record) {
    say(log, "meter",
        "power " + fixedText(record.power_dbfs(), 1) + " dBFS, snr " + fixedText(record.snr_db(), 1) +
            " dB, audio " + fixedText(record.audio_dbfs(), 1) + " dBFS, freq error " +
            fixedText(record.freq_error_hz(), 0) + " Hz, deviation " + fixedText(record.deviation_hz(), 0) +
            " Hz, squelch " + (record.squelch_open() ? "open" : "closed"));
}

void ChannelTelemetryModel::logClose(const corvane::v1::TelemetryMsg& message) {
    std::string suffix;
    const TransmissionLog* now = logs.log();
    // The front entry is used only if it ended at this message's time; otherwise its tone would
    // belong to another transmission. With no match the line has no suffix, which differs from "no
    // tone".
    if (now && !now->closed().empty() && now->closed().front().end == SampleTime::from(message.time())) {
        const auto& tone = now->closed().front().tone;
        suffix = tone ? " · " + tone->words() : " · no tone";
    }
    say(log, "telemetry",
        "transmission ended after " + decimal(message.squelch().duration_samples()) + " samples" + suffix);
}

bool ChannelTelemetryModel::mark(Transmission::Marker marker, const corvane::v1::SampleTime& at) {
    return logs.mark(marker, SampleTime::from(at), captureRate);
}

// Asks for the three kinds that fold() handles by name.
corvane::v1::TelemetrySubscription ChannelTelemetryModel::subscription(const std::string& channelID) {
    corvane::v1::TelemetrySubscription s;
    s.set_channel_id(channelID);
    s.add_types(corvane::v1::METER);
    s.add_types(corvane::v1::SQUELCH_TRANSITION);
    s.add_types(corvane::v1::SUB_AUDIBLE);
    return s;
}

// --- Audio levels ---

FeedFollow AudioLevelsModel::follow(const std::optional<corvane::v1::Channel>& held, std::uint64_t rate,
                                    bool shown, bool connected, bool streamHeld) {
    // Kept before any return because subscribe() copies it into subscribedRate; follow() therefore
    // has to run first with the current rate.
    captureRate = rate;
    if (!shown || !held || held->mode() == corvane::v1::RAW_IQ || !connected) {
        return FeedFollow::stop;
    }
    // A new mode or capture rate restarts the stream even on the same channel.
    if (channel == held->channel_id() && mode == held->mode() && subscribedRate == rate && streamHeld) {
        return FeedFollow::keep;
    }
    return FeedFollow::restart;
}

void AudioLevelsModel::subscribe(const corvane::v1::Channel& held) {
    channel = held.channel_id();
    mode = held.mode();
    subscribedRate = captureRate;
}

void AudioLevelsModel::released() {
    channel.reset();
    mode.reset();
    subscribedRate = 0;
}

void AudioLevelsModel::stopped() {
    released();
    descriptor.reset();
    error.reset();
    rows = 0;
    binHz = 0;
    // NaN until the next meter record, so the old channel's levels do not reach the new bars.
    rmsDB = std::numeric_limits<double>::quiet_NaN();
    peakDB = std::numeric_limits<double>::quiet_NaN();
    squelchOpen.reset();
    resetBars();
}

void AudioLevelsModel::opened(const corvane::v1::StreamDescriptor& answer) {
    descriptor = answer;
    const auto& fft = answer.fft();
    // Width of one bin: a span of 24000 Hz over 1024 bins gives 23.4375 Hz. An answer with no bins
    // gives 0 instead of dividing by zero.
    binHz = fft.bins() == 0 ? 0 : static_cast<double>(answer.span_hz()) / static_cast<double>(fft.bins());
    say(log, "feed",
        "audio fft " + answer.stream_id() + " on " + channel.value_or("") + ": " + decimal(fft.bins()) + " bins, " +
            shortestText(fft.rows_per_second()) + " rows/s, " + corvane::v1::AudioTap_Name(fft.tap()) + ", span " +
            decimal(answer.span_hz()) + " Hz");
}

void AudioLevelsModel::ingest(const FFTRow& row) {
    ++rows;
    if (rows % rowLineEvery == 0) {
        say(log, "feed", "audio fft: " + std::to_string(rows) + " rows");
    }
    // Only a squelch reported closed stops the bars. Before the first meter record the optional is
    // empty, which does not equal false, so rows are folded. Skipped rows still count in rows.
    if (squelchOpen == false) {
        return;
    }
    const double at = captureRate == 0 ? std::numeric_limits<double>::quiet_NaN()
                                       : static_cast<double>(row.time.sample_index()) / static_cast<double>(captureRate);
    levels.measure(row.levelsDB, binHz);
    // The bound at rmsBar keeps the octave levels in slots 0 to 8, so they cannot overwrite the
    // RMS bar in 9 or the peak bar in 10.
    for (size_t i = 0; i < levels.levelsDB.size() && i < rmsBar; ++i) {
        storage[i].update(levels.levelsDB[i], at);
    }
    // These two come from the last meter record, not from the row; the row only sets the time at
    // which they are applied.
    storage[rmsBar].update(rmsDB, at);
    storage[peakBar].update(peakDB, at);
    ++folded;
}

void AudioLevelsModel::meterChanged(const corvane::v1::Meter& record) {
    rmsDB = record.audio_dbfs();
    peakDB = record.audio_peak_dbfs();
    squelchOpen = record.squelch_open();
    // Clears the bars at once, and ingest() leaves them clear until a record reports the squelch
    // open.
    if (!record.squelch_open()) {
        resetBars();
    }
}

void AudioLevelsModel::resetBars() {
    if (storage.empty()) {
        return;
    }
    for (auto& bar : storage) {
        bar.reset();
    }
    levels.reset();
    // Counts a reset as a change of the bars, just as ingest() counts a folded row.
    ++folded;
}

void AudioLevelsModel::failed(const CorvaneError& failure) {
    error = failure;
    say(log, "feed", "audio fft stream failed: " + failure.description());
}

double AudioLevelsModel::endedAfter(double streamSeconds) {
    say(log, "feed", "audio fft stream ended after " + std::to_string(rows) + " rows");
    // A stream that ended after 0.4 s is followed again after 1 s, so one that keeps ending at
    // once does not restart in a tight loop. One that lasted 1 s or longer is followed again
    // without delay.
    const bool soon = streamSeconds < followAgainAfterSeconds;
    say(log, "feed", "audio fft on " + channel.value_or("") + ": following again" + (soon ? " in 1 s" : ""));
    return soon ? followAgainAfterSeconds : 0;
}

} // namespace corvane::app
