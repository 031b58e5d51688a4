/*
 * Builds the waterfall command, which prints one line per FFT row as the band changes over time.
 * The Run handler parses the flags and gives runBandView a subscription callback and a reading
 * callback; the latter picks printWaterfallRows for JSON or drawWaterfall for the map. Both
 * readers pop frames in a loop until the context stops them, the stream closes, a write fails or
 * --count is reached. Drawn rows share one WaterfallView, whose floor is set from the first row
 * and must be in place before anything is drawn.
 */
#include "internal/cli/charts/BandRun.hpp"
#include "internal/cli/charts/LiveLoop.hpp"
#include "internal/cli/charts/WaterfallView.hpp"
#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/parser/BufferedOutput.hpp"
#include "internal/cli/shell/parser/NumberFlag.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/plots/FFTRows.hpp"
#include "internal/cli/shell/tuning/SquelchMeasure.hpp"

#include <ostream>

namespace corvane::tools::cli {

namespace {

const char* kWaterfallLong = "waterfall draws the band as a scrolling map: left to right is frequency,\n"
                             "down the screen is time, and a denser cell means a stronger signal. Each row\n"
                             "is one look at the band; the newest is at the bottom.\n"
                             "\n"
                             "It answers the one question 'corv spectrum' cannot: is that signal always\n"
                             "there, or did it start and stop? A birdie draws a dead straight line down the\n"
                             "screen. A transmission draws a block with a beginning and an end. A pager\n"
                             "burst draws a dash. None of the three can be told apart in a single spectrum\n"
                             "frame.\n"
                             "\n"
                             "Each row covers the whole interval between rows, not an instant, so a\n"
                             "transmission shorter than a row still shows up. The dB scale is chosen from\n"
                             "the first rows and then held for the run: if it moved, the same signal would\n"
                             "change shade because something else got louder, and two rows could not be\n"
                             "compared.\n"
                             "\n"
                             "Read the header: at a wide span each column covers tens of kHz, so this is a\n"
                             "map of where energy is, not a picture of a signal's shape. Narrow the span\n"
                             "with --span to see shape, or use 'corv spectrum' for levels.\n"
                             "\n"
                             "--json prints the rows instead of drawing them, one per line:\n"
                             "{seq, sample_index, center_hz, span_hz, bins, floor_db, looks} -- what\n"
                             "'corv fft' prints plus the looks folded into the row. A drop shows up as a\n"
                             "{\"gap\":{\"from_sample\":A,\"to_sample\":B}} line, as it does there.";

const char* kWaterfallExamples = "  corv waterfall 146.52              # is the local repeater busy?\n"
                                 "  corv waterfall 162.55 --span 250k  # narrow: a channel at a time\n"
                                 "  corv waterfall --rate 4            # four rows a second\n"
                                 "  corv waterfall 101.1 --count 40    # forty rows, then stop";

// The axis is repeated after this many rows so that frequencies can still be read once the first
// axis has scrolled away.
constexpr int kAxisEvery = 20;

struct WaterfallFlags {
    BandFlags band;
    std::string span;
};

// Rows as JSON lines: gap lines first, then one WaterfallRow per frame with a payload.
MaybeError printWaterfallRows(const Context& ctx, App& app, const BandFlags& b, Subscription& stream) {
    const v1::StreamDescriptor& desc = stream.Descriptor;
    BufferedOutput out(app.StdoutFd, app.Stdout);
    // Built once because it comes from the stream's descriptor, not from a frame. The leading
    // comma continues the JSON object of each row.
    const std::string looks = ",\"looks\":" + std::to_string(desc.fft().looks_per_row());
    std::string line;
    int rows = 0;
    v1::Frame frame;
    for (;;) {
        // pop fills the same frame object on each pass, so nothing taken from it may be kept by
        // reference into the next one.
        const Take t = stream.Frames().pop(frame, ctx);
        // Being stopped through the context is a normal end and returns no error. For a closed
        // stream, spectrumEnd settles the result from the stream's error and the rows printed so
        // far.
        if (t == Take::Stopped) {
            return std::nullopt;
        }
        if (t == Take::Closed) {
            return spectrumEnd(ctx, "waterfall", stream.Err(), rows);
        }
        // The gap goes out even when the row after it cannot be encoded.
        if (frame.has_gap()) {
            if (Status st = out.put(gapLine(frame.gap())); !st) {
                return st.error();
            }
        }
        // A float payload of 1-3 bytes holds no whole bin: no row, as with an empty one.
        if (const std::vector<double> row = fftBins(frame.payload(), desc.fft().bin_format()); !row.empty()) {
            line.clear();
            // The early return would skip the flush at the end of the pass, so the error path
            // flushes first and a gap line put just before still goes out.
            if (Status st = appendFFTRow(line, frame, desc, row, looks); !st) {
                (void)out.flush();
                return st.error();
            }
            ++rows;
            if (Status st = out.put(line); !st) {
                return st.error();
            }
        }
        // Runs even for a frame that gave no row, so its gap line does not wait for the next one.
        if (Status st = out.flush(); !st) {
            return st.error();
        }
        // Gap lines do not count: with --count 40 the loop ends after forty rows however many gaps
        // came between them. A count of 0 turns the limit off.
        if (b.count > 0 && rows >= b.count) {
            return std::nullopt;
        }
    }
}

// Draws the map by appending rows, never redrawing earlier ones, so whatever has been printed
// keeps the scale it was drawn with.
MaybeError drawWaterfall(const Context& ctx, App& app, const BandFlags& b, Subscription& stream) {
    const v1::StreamDescriptor& desc = stream.Descriptor;
    BufferedOutput out(app.StdoutFd, app.Stdout);
    // Covers all the returns below with one flush. It is declared after out, so it is destroyed
    // first, while the buffer it refers to still exists.
    struct FlushOnExit {
        BufferedOutput& o;
        ~FlushOnExit() { (void)o.flush(); }
    } flushOnExit{out};
    // The layout comes from the descriptor, so the view can be built before a row has arrived.
    WaterfallView view(app.Style, b.width, b.freq, desc.center_hz(), desc.span_hz(), desc.fft().bins());
    // Taken before the first pop, so the time passed with the first row includes the wait for it.
    const Clock::time_point start = Clock::now();
    int drawn = 0;
    uint64_t lastSeq = 0;
    v1::Frame frame;
    for (;;) {
        const Take t = stream.Frames().pop(frame, ctx);
        if (t == Take::Stopped) {
            return std::nullopt;
        }
        if (t == Take::Closed) {
            return spectrumEnd(ctx, "waterfall", stream.Err(), drawn);
        }
        const std::vector<double> row = fftBins(frame.payload(), desc.fft().bin_format());
        if (row.empty()) {
            continue; // no payload, or less than one bin of it
        }
        // Collects everything one frame adds, in the order header, gap, axis and row, and hands it
        // over in a single put.
        std::string text;
        if (drawn == 0) {
            // The floor has to be held before header, key and axis are built and before the first
            // row is drawn.
            view.holdFloor(row);
            text = view.header() + view.key() + view.axis();
            // The notice goes to stderr, which leaves the map alone on stdout when that is piped.
            // With one look per row there is nothing to explain.
            if (desc.fft().looks_per_row() > 1) {
                *app.Stderr << app.ErrStyle.Muted(
                                   strf("each row is the loudest of %u looks across its interval",
                                        desc.fft().looks_per_row()))
                            << "\n";
            }
        }
        // A lastSeq of 0 means no row has been drawn yet. After row 10, row 14 gives a gap of 3.
        // The comparison also keeps the unsigned subtraction from wrapping if a number repeats or
        // goes back.
        if (lastSeq != 0 && frame.seq() > lastSeq + 1) {
            text += view.gapRow(frame.seq() - lastSeq - 1);
        }
        lastSeq = frame.seq();
        // The test for more than zero rows avoids a second axis straight after the one printed
        // with the header. The next ones come when the view's count stands at 20, 40 and so on.
        if (view.rows > 0 && view.rows % kAxisEvery == 0) {
            text += view.axis();
        }
        text += view.row(row, std::chrono::duration<double>(Clock::now() - start).count());
        if (Status st = out.put(text); !st) {
            return st.error();
        }
        // Flushed per row so the map grows as rows arrive; at 2 rows a second a buffer could
        // otherwise hold them back for a long time.
        if (Status st = out.flush(); !st) {
            return st.error();
        }
        // Reached only after a successful write, so --count and the closing message are based on
        // rows that went out.
        ++drawn;
        if (b.count > 0 && drawn >= b.count) {
            return std::nullopt;
        }
    }
}

} // namespace

// app is captured by reference in the handler and therefore has to outlive the command.
CommandPtr newWaterfallCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "waterfall [frequency]";
    c->Short = "Watch a band over time, so you can see what comes and goes";
    c->Long = kWaterfallLong;
    c->Example = kWaterfallExamples;
    c->GroupID = "looking";
    c->Args = MaximumNArgs(1);
    // Shared between this function and the Run handler: the flags store raw pointers into it, and
    // the handler's copy keeps those valid later.
    auto f = std::make_shared<WaterfallFlags>();
    // Repeated as text in the withDefault calls for bins and rate below, so a new default has to
    // be entered in both places.
    f->band.bins = 1024;
    f->band.rate = 2;
    c->AddFlag(
        textFlag("span", &f->span,
                 "width of the band to show, e.g. 2.4M or 250k; this is the capture's sample rate (default: "
                 "the device's own, or the width it is already capturing)"));
    c->AddFlag(
        withDefault(numberFlag("bins", &f->band.bins, "uint",
                               "number of bins across the band before they are folded into columns (the "
                               "daemon may round it)"),
                    "1024"));
    c->AddFlag(withDefault(numberFlag("rate", &f->band.rate, "float", "rows per second"), "2"));
    c->AddFlag(
        withDefault(numberFlag("count", &f->band.count, "int", "stop after N rows (0 = until Ctrl-C)"), "0"));
    c->AddFlag(withDefault(numberFlag("width", &f->band.width, "int",
                                      "map width in columns (default: the terminal's, or 80 when piped)"),
                           "0"));
    f->band.bindCommon(*c);
    c->Run = [&app, f](const Context& ctx, Command&, const std::vector<std::string>& args) -> MaybeError {
        const BandUsage usage{"waterfall", "corv waterfall 146.52, corv waterfall noaa",
                              "146.52 (MHz) or 146520k", "--span 2.4M or --span 250k"};
        // parse gets the positional argument and the span text together, and an error from it
        // returns before a stream is requested.
        if (MaybeError e = f->band.parse(app, args, f->span, usage)) {
            return e;
        }
        // Refers into the struct that f owns, so the lambdas below can hold it by reference while
        // this handler runs.
        const BandFlags& b = f->band;
        // ROW_MAX asks for the loudest of the looks in each interval, so a burst shorter than a
        // row still leaves a mark. The spectrum command asks for ROW_SNAPSHOT instead.
        auto subscribe = [&b](const Context& c, Client& client, const v1::Capture& capture) {
            return client.SubscribeFFTAccumulated(c, capture.capture_id(), b.bins, b.rate, v1::DB_F32,
                                                  v1::ROW_MAX);
        };
        auto body = [&app, &b](const Context& c, Subscription& stream) -> MaybeError {
            // Both readers take the same arguments and treat --count alike, so --json changes the
            // form of the output and not when it ends.
            return app.JSON ? printWaterfallRows(c, app, b, stream) : drawWaterfall(c, app, b, stream);
        };
        return runBandView(ctx, app, b, "waterfall", subscribe, body);
    };
    return c;
}

} // namespace corvane::tools::cli
