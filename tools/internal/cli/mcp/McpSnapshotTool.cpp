/*
 * Answers the snapshot tool: one spectrum row as sentences, JSON and, unless declined, a PNG
 * chart. runSnapshot checks the arguments, opens a session, settles which radio is meant, has
 * openBand set up the capture and then waits in oneRow for the first usable row. What the call
 * opened is released by scope guards, so each early return cleans up as well. The capture used is
 * reported to the server at the end, which lets ownGrace recognise it later.
 */
#include "internal/cli/charts/BandViews.hpp"
#include "internal/cli/mcp/McpPng.hpp"
#include "internal/cli/mcp/McpRefusals.hpp"
#include "internal/cli/mcp/McpResults.hpp"
#include "internal/cli/mcp/McpSnapshot.hpp"
#include "internal/cli/mcp/McpTools.hpp"
#include "internal/cli/shell/parser/OnExit.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/tuning/DialTarget.hpp"
#include "internal/cli/shell/tuning/SquelchMeasure.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"
#include "internal/cli/tune/ListenCommand.hpp"
#include "internal/session/Session.hpp"
#include "pkg/bandplan/Lookup.hpp"
#include "pkg/corvane/Subscription.hpp"
#include "pkg/units/Frequency.hpp"

#include <chrono>

namespace corvane::tools::cli {

namespace {

using mcp::FieldKind;
using mcp::Json;
using mcp::ToolResult;

// The field description in registerSnapshotTool states this number too, so the two change
// together.
constexpr uint32_t kDefaultBins = 1024;
// The timeout message in oneRow spells out this limit as 5 s.
constexpr auto kRowWithin = std::chrono::seconds(5);

// The first row of the capture's spectrum with a payload, the session's events followed meanwhile.
Result<SpectrumRow> oneRow(const Context& ctx, VerbSession& vs, uint32_t bins) {
    // The limit covers subscribing as well as waiting. ctx itself stays untouched, so the end of
    // the function can tell a cancelled call from a row that came too late.
    auto [rctx, cancel] = WithTimeout(ctx, kRowWithin);
    OnExit stop{cancel};
    auto sub = vs.Session.Client->SubscribeFFTAccumulated(rctx, vs.Session.Capture->capture_id(), bins, 2,
                                                          v1::DB_F32, v1::ROW_SNAPSHOT);
    if (!sub.ok()) {
        return sub.error();
    }
    std::unique_ptr<Subscription> stream = std::move(*sub);
    // Guards run in reverse order: the follower goes first, then the stream is closed, and only
    // then is the timeout context cancelled.
    OnExit closeStream{[&stream] { (void)stream->Close(); }};
    SessionFollower follower(vs);
    if (MaybeError e = follower.error()) {
        return *e;
    }
    // Centre and span are taken from the stream's descriptor, not from the request, so the row is
    // labelled with what the daemon says it delivers. The reference is valid only while stream
    // lives.
    const v1::StreamDescriptor& desc = stream->Descriptor;
    for (;;) {
        v1::Frame frame;
        const Take took = stream->Frames().pop(frame, rctx);
        if (took == Take::Value) {
            // A frame without a payload carries no levels; the wait goes on under the same
            // deadline.
            if (frame.payload().empty()) {
                continue;
            }
            SpectrumRow row = spectrumRow(fftBins(frame.payload(), desc.fft().bin_format()), desc.center_hz(),
                                          desc.span_hz());
            row.seq = frame.seq();
            // A frame without a time gives 0, which a reader cannot tell from a real index of 0.
            row.sampleIndex = frame.has_time() ? frame.time().sample_index() : 0;
            return row;
        }
        if (took == Take::Closed) {
            const std::optional<MaybeError> final = stream->Frames().final();
            // The stream's own error is returned only while the deadline has not passed. After
            // that the closing may just be a result of the timeout, so the checks below choose the
            // message.
            if (final && *final && !rctx.done()) {
                return **final;
            }
            if (!rctx.done()) {
                return Error::text(
                    "the spectrum stream ended before it sent a row; get_state says whether the "
                    "radio is still capturing");
            }
        }
        // An error on the outer context means the call itself was cancelled or ran out of time. If
        // there is none, only the 5 s limit is left as the cause.
        if (MaybeError e = ctx.err()) {
            return *e;
        }
        return Error::text(
            "no spectrum row arrived in 5 s, so there is nothing to draw; get_state says whether "
            "the radio is still capturing");
    }
}

// The covered share of a band wider than the row.
std::string coverageNote(const SpectrumRow& row, const bandplan::Band& band) {
    // The share is the row's span over the band's width: 2.4 MHz of a 4 MHz band reads 60%. The
    // caller asks for this note only when the band is wider than the row, so the divisor cannot be
    // zero.
    const auto [low, high] = spectrumEdges(row.centerHz, row.spanHz);
    return strf("this row covers %s to %s of the %s band's %s to %s: %s of it. A radio that captures wider "
                "shows more at once; scan sweeps the rest.\n",
                units::FormatFrequency(low).c_str(), units::FormatFrequency(high).c_str(), band.Name.c_str(),
                units::FormatFrequency(band.MinHz).c_str(), units::FormatFrequency(band.MaxHz).c_str(),
                strf("%.0f%%", 100.0 * static_cast<double>(row.spanHz) / static_cast<double>(band.WidthHz()))
                    .c_str());
}

// Arguments are checked before a session is opened, so a malformed call fails without opening one.
// With neither frequency nor band, both stay unset in the options and openBand decides from the
// radio's present state.
ToolResult runSnapshot(McpServer& server, const Context& ctx, const Json& args) {
    const std::string frequency = textArg(args, "frequency");
    const std::string bandName = textArg(args, "band");
    BandOptions o;
    o.verb = "snapshot";
    if (!frequency.empty()) {
        auto dial = resolveDialTarget(frequency, "snapshot", "frequency: 101.1, frequency: noaa",
                                      "101.1 (MHz) or 1010k", nullptr);
        if (!dial.ok()) {
            return toolError(dial.error());
        }
        o.freq = dial->hz;
        o.freqInput = frequency;
    }
    if (!bandName.empty()) {
        if (!frequency.empty()) {
            return toolFailure(
                "give frequency or band, not both: a band is a range and a frequency is a point");
        }
        auto band = bandplan::ResolveBand(bandName);
        if (!band.ok()) {
            return toolError(band.error());
        }
        o.band = *band;
    }
    if (const std::string span = textArg(args, "span"); !span.empty()) {
        auto hz = units::ParseFrequency(span);
        if (!hz.ok()) {
            return toolFailure("span " + hz.error().message() + "; for example 2.4M or 200k");
        }
        o.span = *hz;
    }
    const auto binsAsked = static_cast<uint32_t>(args.value("bins", int64_t{0}));
    // Leaving bins out and sending 0 both give the default.
    const uint32_t bins = binsAsked == 0 ? kDefaultBins : binsAsked;
    const bool takeOver = flagArg(args, "take_over");
    o.device = textArg(args, "device");
    // openBand learns from this whether the caller insisted on moving the radio; the refusal check
    // below gets the same flag.
    o.retune = takeOver;

    auto t = server.toolApp();
    auto vs = callSession(ctx, *t);
    if (!vs.ok()) {
        return toolError(vs.error());
    }
    SessionCloser closer{*vs};
    auto dev = pickDevice(vs->Session.State, o.device);
    if (!dev.ok()) {
        return toolError(dev.error());
    }
    if (o.freq != 0) {
        // Asked before openBand, so a refusal is returned before this call has tried to move the
        // radio.
        if (auto refusal = refuseRetune(vs->Session.State, dev->device_id(), o.freq, 0, takeOver)) {
            return toolFailure(*refusal);
        }
    }
    if (MaybeError e = openBand(*vs, ctx, t->app, o)) {
        return toolError(*e);
    }
    // Only a capture that this call created is torn down; one that was already running is left for
    // whoever uses it. Being declared after closer, this guard runs before it, while the session
    // is still open.
    OnExit teardown{[&] {
        if (vs->createdCapture) {
            vs->teardown(ctx);
        }
    }};
    auto row = oneRow(ctx, *vs, bins);
    if (!row.ok()) {
        return toolError(row.error());
    }
    const bool withBins = flagArg(args, "include_bins");
    const std::string radio = vs->device.model().empty() ? vs->device.device_id() : vs->device.model();
    std::string text = snapshotText(*row, radio);
    // An extra sentence for the asked frequency; levelAtText adds nothing when the row does not
    // reach it.
    if (!frequency.empty()) {
        text += levelAtText(*row, o.freq);
    }
    if (!withBins) {
        text += strf("the %zu bins are left out of the result; include_bins: true returns them.\n",
                     row->bins.size());
    }
    // A radio often cannot capture a whole band at once, so the text says how much of it the row
    // shows.
    if (o.band && o.band->WidthHz() > row->spanHz) {
        text += coverageNote(*row, *o.band);
    }
    // Notes that the session wrote to the call's error buffer follow the snapshot text, so they
    // reach the client with the result. The replace handler makes dump substitute invalid UTF-8
    // instead of throwing.
    ToolResult result = jsonResult(
        text + t->err.str(), row->toJSON(withBins).dump(-1, ' ', false, Json::error_handler_t::replace));
    // A chart that cannot be drawn fails the whole call, numbers included; no_image skips this
    // step.
    if (!flagArg(args, "no_image")) {
        auto png = renderSpectrumPNG(row->bins, row->centerHz, row->spanHz, row->peaks,
                                     frequency.empty() ? 0 : o.freq, row->floorDb);
        if (!png.ok()) {
            return toolFailure(png.error().message());
        }
        mcp::Content image;
        image.type = "image";
        image.mimeType = "image/png";
        appendBase64(image.data, *png);
        // Appended after the content that jsonResult has already placed, so the image comes last.
        result.content.push_back(std::move(image));
    }
    // Reached only on success. Without a capture the id is empty, and touched ignores it.
    server.touched(vs->Session.Capture ? vs->Session.Capture->capture_id() : std::string());
    return result;
}

} // namespace

// The field names here have to match the keys runSnapshot reads. textArg and flagArg treat an
// unknown key as absent, so a name changed on one side only would make the argument silently stop
// working.
void registerSnapshotTool(McpServer& server) {
    const std::string device =
        "which radio: an id, id prefix or row number from list_devices (default: the first real radio)";
    addTool(
        server, "snapshot", mcp::Hints::Change,
        "One spectrum row of the band around a frequency (or a named band, or whatever the radio is already "
        "tuned to) as a PNG chart and as numbers: bins in dBFS, the noise floor, and the loudest local "
        "maxima "
        "(Bulk.Subscribe(FFT), one row; corv spectrum --json). Peaks are presentation, never called signals; "
        "scan is the honest detector. Returns {seq, sample_index, center_hz, span_hz, bins, floor_db, "
        "peaks}; "
        "bins is null unless include_bins is true.",
        {
            {"frequency", FieldKind::Text,
             "the frequency to centre on (a bare number is MHz), a preset name or a plan channel such as "
             "wx3, "
             "marine16 or cb19; default: whatever the radio is already tuned to"},
            {"band", FieldKind::Text,
             "show a whole named band instead of a frequency: 2m, fm, airband, noaa (not with frequency)"},
            {"span", FieldKind::Text,
             "width of the band to show, e.g. 2.4M or 250k; this is the capture's sample rate, snapped to "
             "one the "
             "radio supports (default: the radio's default, or the width it is already capturing)"},
            {"bins", FieldKind::Uint32,
             "number of bins across the band (default 1024; the daemon may round it)"},
            {"device", FieldKind::Text, device},
            {"take_over", FieldKind::Flag,
             "move the radio even when other channels are listening on it (default: false, refuse and say "
             "who). "
             "Send it only after a refusal named who is listening"},
            {"no_image", FieldKind::Flag, "return the numbers only, no PNG (default: false)"},
            {"include_bins", FieldKind::Flag,
             "put the row's bins (dBFS, one number a bin) in the JSON; the floor and peaks are always there "
             "(default: false, bins is null)"},
        },
        runSnapshot);
}

} // namespace corvane::tools::cli
