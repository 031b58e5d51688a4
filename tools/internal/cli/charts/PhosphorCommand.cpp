/*
 * Implements the phosphor command, which shows how often each frequency has sat at each level. It
 * first measures the band's noise floor from a short spectrum stream, because the histogram's
 * level range has to be given when its stream is opened. runPhosphor hands a subscribe step and a
 * body to runBandView; the body either prints frames as JSON lines or draws them through
 * PhosphorView inside a LiveLoop. Both paths skip frames that don't decode, leave them out of the
 * count, and take sizes and ranges from the stream's descriptor, not from the flags.
 */
#include "internal/cli/charts/BandRun.hpp"
#include "internal/cli/charts/LiveLoop.hpp"
#include "internal/cli/charts/PhosphorView.hpp"
#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/parser/BufferedOutput.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/NumberFlag.hpp"
#include "internal/cli/shell/parser/Text.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/plots/ChartWriter.hpp"
#include "internal/cli/shell/plots/FFTRows.hpp"
#include "internal/cli/shell/tuning/SquelchMeasure.hpp"

namespace corvane::tools::cli {

namespace {

// The fields from bins to counts in the last paragraph are written by appendPersistenceRow in that
// order, so the two have to change together.
const char* kPhosphorLong =
    "phosphor draws the band the same way 'corv spectrum' does -- frequency across,\n"
    "level up -- but each cell is shaded by how often that frequency has sat at\n"
    "that level, not by where it is right now. Bright means usual. Faint means it\n"
    "happens, but rarely.\n"
    "\n"
    "That is what makes it worth having: a signal that transmits for 80 ms every\n"
    "minute is invisible on a live spectrum and obvious here, because the display\n"
    "accumulates over time instead of trying to catch the moment. A steady carrier\n"
    "piles up in one thin line; noise spreads into a band; an intermittent burst\n"
    "leaves a faint mark exactly where it lives.\n"
    "\n"
    "Counts fade with a half-life (--half-life), so \"usual\" means \"usual lately\"\n"
    "rather than \"at some point since you started\". The header says the window.\n"
    "\n"
    "Use it when you suspect something is on a band but never see it: ISM and\n"
    "paging bands, telemetry, anything bursty. For reading levels right now use\n"
    "'corv spectrum', and for when things happened use 'corv waterfall'.\n"
    "\n"
    "--json prints the histogram instead of drawing it, one frame per line:\n"
    "{seq, sample_index, center_hz, span_hz, bins, levels, floor_db, range_db,\n"
    "counts}, where counts is the daemon's bins x levels grid of little-endian\n"
    "uint16 counts, bin-major, base64-encoded the way 'corv listen' carries pcm.";

const char* kPhosphorExamples = "  corv phosphor 910                      # what lives on the 915 ISM band?\n"
                                "  corv phosphor 462.5625 --half-life 60  # a slower fade, for rare traffic\n"
                                "  corv phosphor 144.39 --span 250k       # narrow in on one channel";

// Height of the requested level range above the measured floor: a median of -95 dB asks for -95 up
// to -45.
constexpr double kRangeDb = 50;
constexpr auto kFloorWithin = std::chrono::seconds(10);

// levels and halfLife get their defaults here, while the bins and rate defaults are set in
// newPhosphorCommand.
struct PhosphorFlags {
    BandFlags band;
    std::string span;
    uint32_t levels = 32;
    double halfLife = 20;
};

// The first row's median, from a short snapshot stream of the capture.
Result<double> firstFloorDb(const Context& ctx, Client& client, const std::string& captureID, uint32_t bins) {
    auto sub = client.SubscribeFFTAccumulated(ctx, captureID, bins, 4, v1::DB_F32, v1::ROW_SNAPSHOT);
    if (!sub) {
        return sub.error();
    }
    std::unique_ptr<Subscription> stream = std::move(*sub);
    // Closes the snapshot stream on every way out of the function. It is declared after stream, so
    // it runs while the subscription still exists.
    struct CloseOnExit {
        Subscription& s;
        ~CloseOnExit() { (void)s.Close(); }
    } closeOnExit{*stream};
    // The limit is fixed once, before the loop, so skipped empty rows don't extend the wait. It
    // keeps the command's stop token and never outlasts the command's own deadline.
    const Context within(ctx.stopToken(), std::min(ctx.deadline(), Clock::now() + kFloorWithin));
    v1::Frame frame;
    for (;;) {
        const Take t = stream->Frames().pop(frame, within);
        if (t == Take::Value) {
            // Less than one bin of payload has no median to measure against.
            const std::vector<double> row = fftBins(frame.payload(), stream->Descriptor.fft().bin_format());
            if (row.empty()) {
                continue;
            }
            return medianDb(row);
        }
        // Asks the command's context, not within, so that a cancelled command reports its own
        // reason and isn't mistaken for the 10-second limit running out.
        if (MaybeError e = ctx.err()) {
            return *e;
        }
        if (t == Take::Closed) {
            return *spectrumEnd(ctx, "spectrum", stream->Err(), 0);
        }
        return Error::text(
            strf("no spectrum row arrived in %.0f s, so there is no noise floor to measure against. "
                 "Check the radio is still capturing with: corv state",
                 std::chrono::duration<double>(kFloorWithin).count()));
    }
}

// A histogram the descriptor's sizes fit, or none for a frame to skip.
std::optional<PersistenceHistogram> histogramOf(const v1::Frame& frame, const v1::PersistenceParams& p) {
    // A descriptor with a zero size describes no grid, so its frames are skipped before any
    // decoding.
    if (p.bins() == 0 || p.levels() == 0) {
        return std::nullopt;
    }
    return DecodePersistence(frame.payload(), p.bins(), p.levels());
}

// Appends one JSON line to out. On an error out is left holding half an object, so the caller must
// discard it.
Status appendPersistenceRow(std::string& out, const v1::Frame& frame, const v1::StreamDescriptor& desc) {
    const v1::PersistenceParams& p = desc.persistence();
    appendRowHead(out, frame, desc);
    out += ",\"bins\":";
    appendJSONUint(out, p.bins());
    out += ",\"levels\":";
    appendJSONUint(out, p.levels());
    out += ",\"floor_db\":";
    const bool floorOk = appendJSONNumber(out, p.floor_db());
    out += ",\"range_db\":";
    // A failed floor short-circuits the range, and either failure ends in the same error.
    if (!floorOk || !appendJSONNumber(out, p.range_db())) {
        return Error::text("json: unsupported value: the histogram's floor or range is not a number");
    }
    out += ",\"counts\":\"";
    // Copies just the grid and leaves out any bytes after it: 256 bins by 32 levels is 256 * 32 *
    // 2 = 16384 bytes. The size_t makes the product 64-bit on 64-bit platforms, where two uint32
    // factors could wrap.
    appendBase64(out, std::string_view(frame.payload()).substr(0, size_t{p.bins()} * p.levels() * 2));
    out += "\"}\n";
    return {};
}

MaybeError runPhosphor(const Context& ctx, App& app, const PhosphorFlags& f) {
    const BandFlags& b = f.band;
    auto subscribe = [&](const Context& c, Client& client,
                         const v1::Capture& capture) -> Result<std::unique_ptr<Subscription>> {
        // Measured with the same bin count as the histogram, on the capture that is about to be
        // watched.
        auto floor = firstFloorDb(c, client, capture.capture_id(), b.bins);
        if (!floor) {
            return floor.error();
        }
        return client.SubscribePersistence(c, capture.capture_id(), b.bins, f.levels, *floor, kRangeDb,
                                           f.halfLife, b.rate);
    };
    auto body = [&](const Context& c, Subscription& stream) -> MaybeError {
        // Bins and levels are read from here because the daemon may round what was asked for.
        const v1::StreamDescriptor& desc = stream.Descriptor;
        const v1::PersistenceParams& p = desc.persistence();
        BufferedOutput out(app.StdoutFd, app.Stdout);
        int rows = 0;
        std::string line;
        if (app.JSON) {
            v1::Frame frame;
            for (;;) {
                const Take t = stream.Frames().pop(frame, c);
                // Cancellation is a normal way to finish, so it reports no error.
                if (t == Take::Stopped) {
                    return std::nullopt;
                }
                if (t == Take::Closed) {
                    return spectrumEnd(c, "persistence", stream.Err(), rows);
                }
                // Decoded only as a check; the line carries the frame's raw payload.
                if (!histogramOf(frame, p)) {
                    continue;
                }
                line.clear();
                if (Status st = appendPersistenceRow(line, frame, desc); !st) {
                    return st.error();
                }
                if (Status st = out.put(line); !st) {
                    return st.error();
                }
                // Flushed line by line, so a program reading the pipe gets each histogram as it
                // arrives.
                if (Status st = out.flush(); !st) {
                    return st.error();
                }
                // The comma counts the row before the test, so a count of 3 stops after the third
                // line; 0 never stops.
                if (++rows, b.count > 0 && rows >= b.count) {
                    return std::nullopt;
                }
            }
        }
        // The floor, range and half-life come from the descriptor, so the scale and header
        // describe the histogram received. b.freq is the frequency to mark on the axis.
        const PhosphorView view(app.Style, b.width, b.freq, desc.center_hz(), desc.span_hz(), p.floor_db(),
                                p.range_db(), p.half_life_seconds());
        ChartWriter w(app, out, true, b.rate);
        LiveLoop loop;
        loop.frames = &stream.Frames();
        // The handlers capture rows, view, w and out by reference, which holds because loop.run
        // returns before this body does.
        loop.end = [&] { return spectrumEnd(c, "persistence", stream.Err(), rows); };
        loop.onFrame = [&](v1::Frame& frame) -> LoopStep {
            const auto h = histogramOf(frame, p);
            if (!h) {
                // An empty step means carry on, so an undecodable frame leaves the last picture in
                // place.
                return {};
            }
            w.frame(view.render(*h));
            if (Status st = out.flush(); !st) {
                return {false, st.error()};
            }
            ++rows;
            return {b.count > 0 && rows >= b.count, std::nullopt};
        };
        return loop.run(c);
    };
    return runBandView(ctx, app, b, "phosphor", subscribe, body);
}

} // namespace

CommandPtr newPhosphorCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "phosphor [frequency]";
    c->Short = "Show what is usually on a band, not just what is on it now";
    c->Long = kPhosphorLong;
    c->Example = kPhosphorExamples;
    c->GroupID = "looking";
    c->Args = MaximumNArgs(1);
    // Shared because the flags write through pointers into it and Run reads it later; the copy
    // captured by Run keeps it alive as long as the command.
    auto f = std::make_shared<PhosphorFlags>();
    f->band.bins = 256;
    f->band.rate = 2;
    c->AddFlag(
        textFlag("span", &f->span,
                 "width of the band to show, e.g. 2.4M or 250k (default: the device's own, or the width it "
                 "is already capturing)"));
    // withDefault takes the default as separate text, so the "256" here has to be kept equal to
    // the value assigned above, and likewise for the flags below.
    c->AddFlag(withDefault(
        numberFlag("bins", &f->band.bins, "uint", "frequency bins across the band (the daemon may round it)"),
        "256"));
    c->AddFlag(withDefault(
        numberFlag("levels", &f->levels, "uint", "level buckets the histogram keeps per bin"), "32"));
    c->AddFlag(withDefault(numberFlag("half-life", &f->halfLife, "float",
                                      "seconds for a count to fade by half; longer remembers rarer traffic"),
                           "20"));
    c->AddFlag(withDefault(numberFlag("rate", &f->band.rate, "float", "redraws per second"), "2"));
    c->AddFlag(withDefault(
        numberFlag("count", &f->band.count, "int", "stop after N frames (0 = until Ctrl-C)"), "0"));
    c->AddFlag(withDefault(numberFlag("width", &f->band.width, "int",
                                      "chart width in columns (default: the terminal's, or 80 when piped)"),
                           "0"));
    f->band.bindCommon(*c);
    c->Run = [&app, f](const Context& ctx, Command&, const std::vector<std::string>& args) -> MaybeError {
        const BandUsage usage{"phosphor", "corv phosphor 910, corv phosphor noaa", "910 (MHz) or 910M",
                              "--span 2.4M or --span 250k"};
        if (MaybeError e = f->band.parse(app, args, f->span, usage)) {
            return e;
        }
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // values.
        if (!(f->halfLife > 0)) {
            return usageError(Error::text("--half-life must be greater than 0"));
        }
        return runPhosphor(ctx, app, *f);
    };
    return c;
}

} // namespace corvane::tools::cli
