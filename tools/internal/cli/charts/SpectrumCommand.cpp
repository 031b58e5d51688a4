/*
 * Builds the spectrum command and runs it: parsed flags shape an FFT subscription, and each row
 * that arrives is printed as a JSON line or drawn as a bar chart. newSpectrumCommand binds the
 * flags to a shared struct, and its Run handler parses them before runSpectrum starts. runSpectrum
 * hands runBandView two callbacks, one that opens the stream and one that reads it through a
 * LiveLoop. The view, the output buffer and the row count live for one call of the second
 * callback, so the scale and hold trace carry over from row to row.
 */
#include "internal/cli/charts/BandRun.hpp"
#include "internal/cli/charts/LiveLoop.hpp"
#include "internal/cli/charts/SpectrumView.hpp"
#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/parser/BufferedOutput.hpp"
#include "internal/cli/shell/parser/NumberFlag.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/plots/ChartWriter.hpp"
#include "internal/cli/shell/plots/FFTRows.hpp"
#include "internal/cli/shell/tuning/SquelchMeasure.hpp"

namespace corvane::tools::cli {

namespace {

const char* kSpectrumLong = "spectrum draws the band around a frequency as a bar chart: left to right is\n"
                            "frequency, taller is louder. Under the chart it names the loudest bins and\n"
                            "how far the strongest sits above the noise, so you can read a frequency\n"
                            "straight off. Levels are dBFS (0 is the loudest the radio can hear; the\n"
                            "header prints the noise floor, which depends on gain). Only bins well clear\n"
                            "of the floor are named, so a quiet band names none.\n"
                            "\n"
                            "Without a frequency it shows the band the device is already tuned to (what\n"
                            "'corv tune' is listening to). With a frequency it needs the device to be\n"
                            "free, or already tuned to a band that covers it; a capture is created for\n"
                            "the run and removed when spectrum exits. When other channels are listening\n"
                            "on a band that does not cover the frequency, spectrum refuses to move the\n"
                            "radio unless --retune is given.\n"
                            "\n"
                            "--span is the width of the band shown, which is the capture's sample rate.\n"
                            "For a fresh capture it is snapped to the nearest rate the radio supports\n"
                            "(spectrum says so on stderr); when the radio is already capturing at a\n"
                            "different width, spectrum exits 2 and names it: drop --span, ask for that\n"
                            "width, or free the radio with 'corv stop all'.\n"
                            "\n"
                            "It draws once by default. --watch keeps redrawing (--rate times a second)\n"
                            "until Ctrl-C: the dB scale is held for the run so frames can be compared, a\n"
                            "faint trace marks the loudest each column has been, and a status line says\n"
                            "how many rows have arrived or that the stream has gone quiet. Everything\n"
                            "here comes from the daemon's FFT stream: 'corv fft' prints the same rows as\n"
                            "numbers for tools.";

// The key list in the --json example mirrors what runSpectrum writes, the row's own keys and then
// the peaks it adds, so the two have to change together.
const char* kSpectrumExamples =
    "  corv spectrum 101.1          # the FM broadcast band around 101.1 MHz\n"
    "  corv spectrum                # the band corv tune is listening to\n"
    "  corv spectrum 146.52 -w      # keep redrawing until Ctrl-C\n"
    "  corv spectrum 7.1 --span 250k --bins 2048   # 250 kHz is the narrowest an RTL-SDR captures\n"
    "  corv spectrum 101.1 --json   # one row: {seq, sample_index, center_hz, span_hz, bins, floor_db, "
    "peaks}";

// Limits the wait for the first row of a single picture and also supplies the seconds printed in
// that error, so the message follows a change here.
constexpr auto kFirstRowWithin = std::chrono::seconds(10);

// span is kept as typed and goes to band.parse together with the positional argument.
struct SpectrumFlags {
    BandFlags band;
    std::string span;
    bool watch = false;
};

// The lambdas below capture locals of this function by reference, so they are valid only until it
// returns.
MaybeError runSpectrum(const Context& ctx, App& app, const SpectrumFlags& f) {
    const BandFlags& b = f.band;
    // A single picture ignores --rate and asks for 2 rows a second, so a very low --rate cannot
    // delay it.
    const double rate = f.watch ? b.rate : 2;
    auto subscribe = [&](const Context& c, Client& client, const v1::Capture& capture) {
        return client.SubscribeFFTAccumulated(c, capture.capture_id(), b.bins, rate, v1::DB_F32,
                                              v1::ROW_SNAPSHOT);
    };
    auto body = [&](const Context& c, Subscription& stream) -> MaybeError {
        const v1::StreamDescriptor& desc = stream.Descriptor;
        BufferedOutput out(app.StdoutFd, app.Stdout);
        const bool tty = app.IsTTY && app.IsTTY();
        // The box needs a terminal, Unicode glyphs and at least 60 columns; a pipe or a 59-column
        // window gets the plain chart.
        SpectrumView view(app.Style, b.width, tty && app.Style.unicode && b.width >= 60, b.freq, f.watch);
        ChartWriter w(app, out, f.watch, rate);
        int rows = 0;
        std::string line;
        LiveLoop loop;
        loop.frames = &stream.Frames();
        loop.w = &w;
        // rows is read when the stream ends, not when the lambda is made, so spectrumEnd gets the
        // final count.
        loop.end = [&] { return spectrumEnd(c, "spectrum", stream.Err(), rows); };
        loop.onTick = [&]() -> LoopStep {
            // The limit is for a single picture; with --watch a silent stream is simply waited on.
            if (!f.watch && w.frames() == 0 && w.elapsed() > kFirstRowWithin) {
                return {false,
                        Error::text(strf("no spectrum row arrived in %.0f s, so there is nothing to draw. "
                                         "Check the radio is still capturing with: corv state",
                                         std::chrono::duration<double>(kFirstRowWithin).count()))};
            }
            return {};
        };
        loop.onFrame = [&](v1::Frame& frame) -> LoopStep {
            // Rows for tools say where the daemon dropped some, as fft's do.
            if (app.JSON && frame.has_gap()) {
                if (Status st = out.put(gapLine(frame.gap())); !st) {
                    return {false, st.error()};
                }
            }
            // Returning here skips the row count, so a frame without bins uses up none of --count
            // and does not end a single picture.
            if (frame.payload().empty()) {
                return {};
            }
            const std::vector<double> row = fftBins(frame.payload(), desc.fft().bin_format());
            // A float payload of 1-3 bytes holds no whole bin: no row to scale or draw.
            if (row.empty()) {
                return {};
            }
            // The median serves as the floor because a few strong signals hardly shift it. With a
            // floor of -95 dBFS the limit passed to loudestBins is -80, and an empty result is
            // what makes the chart call the band quiet.
            const double floor = medianDb(row);
            const auto peaks = loudestBins(row, desc.center_hz(), desc.span_hz(), 5, floor + 15);
            if (app.JSON) {
                // Starts with a comma because it continues the row's JSON object after its own
                // keys.
                std::string extra = ",\"peaks\":";
                if (Status st = appendPeaks(extra, peaks); !st) {
                    return {false, st.error()};
                }
                // The string is shared by all rows to reuse its storage. appendFFTRow adds to what
                // is there, so without the clear two rows would run together.
                line.clear();
                if (Status st = appendFFTRow(line, frame, desc, row, extra); !st) {
                    return {false, st.error()};
                }
                (void)out.put(line);
                // JSON rows do not go through w.frame, so they are reported to the writer here.
                w.count();
            } else {
                w.frame(view.render(row, desc.center_hz(), desc.span_hz(), peaks, floor), view.note());
                // The strongest bin becomes a command to paste: 146520000 Hz gives "corv tune
                // 146.52". Reading peaks[0] relies on the test for an empty list.
                if (!f.watch && !peaks.empty()) {
                    (void)out.put("tune with: " + app.Style.Cmd("corv tune " + megahertz(peaks[0].CenterHz)) +
                                  "\n");
                }
            }
            // Flushing per row gets it out before the loop waits for the next one, and a failed
            // write ends the run with its error.
            if (Status st = out.flush(); !st) {
                return {false, st.error()};
            }
            ++rows;
            // Without --watch the first row ends the loop whatever --count says. With --watch and
            // --count 3 the third row ends it, and a count of 0 never does.
            return {!f.watch || (b.count > 0 && rows >= b.count), std::nullopt};
        };
        // The result is held across the last flush and returned unchanged, so a failed flush
        // cannot replace the error that ended the run.
        MaybeError result = loop.run(c);
        (void)out.flush(); // a gap line before a row that could not be encoded
        return result;
    };
    return runBandView(ctx, app, b, "spectrum", subscribe, body);
}

} // namespace

// The Run handler captures app by reference, so app has to outlive the returned command.
CommandPtr newSpectrumCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "spectrum [frequency]";
    c->Short = "Show what is on the air around a frequency";
    c->Long = kSpectrumLong;
    c->Example = kSpectrumExamples;
    c->GroupID = "looking";
    c->Args = MaximumNArgs(1);
    // The flags below get raw pointers into this struct. The handler's copy of the shared pointer
    // keeps it alive after this function returns.
    auto f = std::make_shared<SpectrumFlags>();
    // These values and the strings given to withDefault state the same defaults, so they have to
    // be changed together.
    f->band.bins = 1024;
    f->band.rate = 2;
    c->AddFlag(
        textFlag("span", &f->span,
                 "width of the band to show, e.g. 2.4M or 250k; this is the capture's sample rate, snapped "
                 "to the nearest rate the radio supports (default: the device's default rate, or the width "
                 "it is already capturing)"));
    c->AddFlag(withDefault(
        numberFlag("bins", &f->band.bins, "uint", "number of bins across the band (the daemon may round it)"),
        "1024"));
    Flag watch = boolFlag("watch", &f->watch, "keep redrawing until Ctrl-C");
    watch.shorthand = 'w';
    c->AddFlag(std::move(watch));
    c->AddFlag(
        withDefault(numberFlag("rate", &f->band.rate, "float", "redraws per second with --watch"), "2"));
    c->AddFlag(withDefault(
        numberFlag("count", &f->band.count, "int", "with --watch: stop after N rows (0 = until Ctrl-C)"),
        "0"));
    c->AddFlag(withDefault(numberFlag("width", &f->band.width, "int",
                                      "chart width in columns (default: the terminal's, or 80 when piped)"),
                           "0"));
    f->band.bindCommon(*c);
    c->Run = [&app, f](const Context& ctx, Command&, const std::vector<std::string>& args) -> MaybeError {
        const BandUsage usage{"spectrum", "corv spectrum 101.1, corv spectrum noaa", "101.1 (MHz) or 1010k",
                              "--span 2.4M or --span 200k"};
        // A parse error returns here, before runSpectrum subscribes to anything.
        if (MaybeError e = f->band.parse(app, args, f->span, usage)) {
            return e;
        }
        return runSpectrum(ctx, app, *f);
    };
    return c;
}

} // namespace corvane::tools::cli
