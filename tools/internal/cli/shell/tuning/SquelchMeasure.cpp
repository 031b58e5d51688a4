/*
 * Derives a squelch threshold from the noise in one spectrum row. measureSquelch opens a level
 * watch and a spectrum stream under one time budget, takes the first usable row, waits briefly for
 * a level report and computes the floor. It also sets failureNote and bandNote on the session, but
 * only once a row has been decoded, so an earlier error return leaves their former values.
 */
#include "internal/cli/shell/tuning/SquelchMeasure.hpp"

#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/plots/Charts.hpp"
#include "internal/cli/shell/tuning/GainStaging.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"
#include "pkg/corvane/Payload.hpp"
#include "pkg/corvane/Subscription.hpp"
#include "pkg/units/Number.hpp"

#include <cmath>

namespace corvane::tools::cli {

namespace {

constexpr uint32_t kBins = 2048;
constexpr double kRowsPerSecond = 10;
// Covers the two waits below in sequence: 2000 ms for a row and 600 ms for a level.
constexpr auto kMeasureBudget = std::chrono::milliseconds(2600);
constexpr auto kFirstRowWait = std::chrono::seconds(2);
constexpr auto kLevelWait = std::chrono::milliseconds(600);

} // namespace

std::optional<v1::CaptureLevel> awaitLevel(const Context& ctx, ServerStream<v1::TelemetryMsg>* queue,
                                           std::chrono::milliseconds wait) {
    auto [timer, cancel] = WithTimeout(ctx, wait);
    std::optional<v1::CaptureLevel> out;
    // Without a queue the wait still runs until its deadline or until ctx ends, and no level is
    // returned.
    if (queue == nullptr) {
        Notifier idle;
        while (!timer.done()) {
            idle.wait(idle.generation(), timer.deadline(), timer.stopToken());
        }
        cancel();
        return out;
    }
    v1::TelemetryMsg msg;
    // Messages of other kinds are skipped; a timeout or a closed queue ends the loop with no
    // level.
    while (queue->queue().pop(msg, timer) == Take::Value) {
        if (msg.has_capture_level()) {
            out = msg.capture_level();
            break;
        }
    }
    cancel();
    return out;
}

std::vector<double> fftBins(const std::string& payload, v1::FftBinFormat format) {
    const auto bins = DecodeFFTBins(payload, format == v1::DB_U8 ? v1::DB_U8 : v1::DB_F32);
    return std::vector<double>(bins.begin(), bins.end());
}

// Scales the median of a single bin to the channel, since noise power grows with bandwidth. A rate
// of 2048000 over 2048 bins gives 1000 Hz a bin, so a width of 10000 adds 10 dB and -100 becomes
// -90. The bin count and the rate must not be 0.
double channelFloor(double medianDb, uint32_t width, uint64_t sampleRate, size_t bins) {
    const double binHz = static_cast<double>(sampleRate) / static_cast<double>(bins);
    return medianDb + 10 * std::log10(static_cast<double>(width) / binHz);
}

double squelchThreshold(double floor) {
    // Sits 10 dB above the floor in whole decibels: -87.6 gives -78.
    return units::roundHalfAway(floor + 10);
}

TelemetryStream VerbSession::watchLevel(const Context& ctx, const std::string& captureID) {
    v1::TelemetrySubscription sub;
    sub.set_capture_id(captureID);
    sub.add_types(v1::CAPTURE_LEVEL);
    auto stream = Session.Client->WatchTelemetry(ctx, sub);
    if (!stream.ok()) {
        // A failed watch is not an error here: awaitLevel accepts null and the measurement goes on
        // without a level.
        return nullptr;
    }
    return std::move(stream.value());
}

Result<SquelchLevels> VerbSession::measureSquelch(const Context& ctx, const v1::Capture& capture,
                                                  uint32_t width) {
    auto [sub, cancel] = WithTimeout(ctx, kMeasureBudget);
    struct Release {
        CancelFunc cancel;
        ~Release() { cancel(); }
    } release{cancel};
    TelemetryStream levels = watchLevel(sub, capture.capture_id());
    auto fft = Session.Client->SubscribeFFTAccumulated(sub, capture.capture_id(), kBins, kRowsPerSecond,
                                                       v1::DB_F32, v1::ROW_SNAPSHOT);
    if (!fft.ok()) {
        return wrapWith("no spectrum available (", fft.error(), ")");
    }
    std::unique_ptr<Subscription> stream = std::move(fft.value());
    // Declared after stream, so it is destroyed first and closes the subscription while the object
    // still exists.
    struct Closer {
        Subscription* s;
        ~Closer() { (void)s->Close(); }
    } closer{stream.get()};

    auto [firstRow, stopWait] = WithTimeout(ctx, kFirstRowWait);
    v1::Frame frame;
    Take taken = Take::Stopped;
    while ((taken = stream->Frames().pop(frame, firstRow)) == Take::Value) {
        // Empty frames that only report a gap are passed over.
        if (!frame.payload().empty() || !frame.has_gap()) {
            break;
        }
    }
    stopWait();
    if (taken != Take::Value) {
        // The caller's own cancellation takes precedence over the messages about a missing row.
        if (MaybeError e = ctx.err()) {
            return *e;
        }
        if (taken == Take::Closed) {
            return Error::text("spectrum stream ended before a row arrived");
        }
        return Error::text("no spectrum row arrived within 2s");
    }
    // Decoding follows the format the stream declares and falls back to the requested one.
    const v1::FftBinFormat format =
        stream->Descriptor.has_fft() ? stream->Descriptor.fft().bin_format() : v1::DB_F32;
    const std::vector<double> bins = fftBins(frame.payload(), format);
    if (bins.empty()) {
        return Error::text("spectrum row in an unexpected format");
    }
    const auto level = awaitLevel(sub, levels.get(), kLevelWait);
    const v1::CaptureLevel* lp = level ? &*level : nullptr;
    failureNote = failureWords(bins, lp, capture.gains(), device.gain_elements());
    bandNote = bandWords(bins, lp != nullptr, capture.gains(), device.gain_elements());
    const double floor = channelFloor(medianDb(bins), width, capture.sample_rate(), bins.size());
    return SquelchLevels{squelchThreshold(floor), floor};
}

} // namespace corvane::tools::cli
