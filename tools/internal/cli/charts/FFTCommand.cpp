/*
 * Streams spectrum rows from a radio's capture to standard output, as JSON lines or binary
 * records. newFFTCommand binds the flags and, when run, checks them before it opens a session and
 * picks the radio. runFFT reuses the radio's capture or makes one, subscribes and pops frames in a
 * loop, while FFTPrinter turns each frame into output and reports whether a row was written. That
 * report drives the loop, since only written rows count towards --count. Guards close the stream
 * first, then tear down a capture this run made, then close the session.
 */
#include "internal/cli/charts/FFTCommand.hpp"

#include "internal/cli/charts/FFTRecords.hpp"
#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/NumberFlag.hpp"
#include "internal/cli/shell/parser/OnExit.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/plots/FFTRows.hpp"
#include "internal/cli/shell/tuning/DialTarget.hpp"
#include "internal/cli/shell/tuning/SquelchMeasure.hpp"
#include "pkg/corvane/Subscription.hpp"
#include "pkg/units/Frequency.hpp"

#include <ostream>

namespace corvane::tools::cli {

namespace {

// This text describes the output for the tools that read it, so it must change together with
// FFTPrinter. In the u8 formula -60 dB becomes 120, one step is half a dB, and the range ends at
// -120 dB (0) and 7.5 dB (255).
const char* kFFTLong = "fft is the number feed behind 'corv spectrum'. The daemon slices the band a\n"
                       "device is tuned to into bins (a bin is one narrow slice of frequency, a few\n"
                       "kHz wide) and measures how loud each one is; one such measurement across\n"
                       "the whole band is a row. fft prints those rows as they arrive, --rate times\n"
                       "a second, until --count rows or Ctrl-C. To look at the band yourself, use\n"
                       "'corv spectrum': it draws the same rows as a chart.\n"
                       "\n"
                       "If the device has no capture, --freq is required and a capture is created\n"
                       "for the run (destroyed on exit).\n"
                       "\n"
                       "--format json: one row per line\n"
                       "               {seq, sample_index, center_hz, span_hz, bins:[dB...], floor_db}\n"
                       "               floor_db is the row's median bin, measured by corv rather than\n"
                       "               sent by the daemon -- there is no floor in the FFT stream --\n"
                       "               so that this and 'spectrum --json' agree about the noise\n"
                       "               floor for the same row. --format bin carries no floor.\n"
                       "               Bulk rows have no proto message, so this shape (and the\n"
                       "               matching 'spectrum --json') is the documented exception to\n"
                       "               corv's proto3 JSON rule; see docs/reference/cli.md. Rows are\n"
                       "               delivered gap-marked: when the daemon had to drop rows, a\n"
                       "               line {\"gap\":{\"from_sample\":A,\"to_sample\":B}} precedes the\n"
                       "               next row and names the samples it skipped.\n"
                       "--format bin:  binary, so it is refused when stdout is a terminal:\n"
                       "               redirect it ('> rows.bin') or pipe it.\n"
                       "               One record per row: a 16-byte little-endian header\n"
                       "               magic \"CRVF\" | u32 bins | u64 seq\n"
                       "               followed by the payload as delivered by the daemon\n"
                       "               (bins x f32 dB little-endian, or bins x u8 with --u8, where\n"
                       "               u8 = clamp(round((dB + 120) * 2), 0, 255)).";

const char* kFFTExamples = "  corv fft --freq 101.1M --count 1          # one row of the FM broadcast band\n"
                           "  corv fft --rate 10 | jq .bins[0]           # ten rows a second into a tool\n"
                           "  corv fft --format bin --u8 > rows.bin      # compact binary records\n"
                           "  corv spectrum 101.1                        # the same rows, drawn";

struct FFTFlags {
    FFTOptions opts;
    std::string format = "json";
    std::string freq;
};

} // namespace

// Keeps pointers to out and desc, so both must outlive the printer. The bin count and format are
// read once here, and binary rows are measured against them.
FFTPrinter::FFTPrinter(BufferedOutput& out, const v1::StreamDescriptor& desc, bool binary)
    : out_(&out), desc_(&desc), binary_(binary), u8_(desc.fft().bin_format() == v1::DB_U8),
      bins_(desc.fft().bins()) {}

// Leaves written false for a frame that yields no row, and sets it only after the whole row has
// been put. An error status means the row could not be formed or put out, and runFFT then stops.
Status FFTPrinter::frame(const v1::Frame& frame, bool& written) {
    written = false;
    // The gap line goes ahead of the row that came with it. A frame with a gap but no payload
    // still prints its line, yet does not count as a row. Binary output has no record for gaps and
    // leaves them out.
    if (!binary_ && frame.has_gap()) {
        if (Status st = out_->put(gapLine(frame.gap())); !st) {
            return st;
        }
    }
    if (frame.payload().empty()) {
        return {};
    }
    if (binary_) {
        // A reader finds the next record from the bin count in the header, so a payload of another
        // size would shift everything after it. For 1024 bins a float row must be 4096 bytes and a
        // u8 row 1024; others are counted and dropped.
        if (frame.payload().size() != fftRecordPayload(bins_, u8_)) {
            ++skipped_;
            return {};
        }
        const auto header = fftRecordHeader(bins_, frame.seq());
        if (Status st = out_->put({header.data(), header.size()}); !st) {
            return st;
        }
        if (Status st = out_->put(frame.payload()); !st) {
            return st;
        }
        written = true;
        return {};
    }
    line_.clear();
    if (Status st = appendFFTRow(line_, frame, *desc_, fftBins(frame.payload(), desc_->fft().bin_format()));
        !st) {
        return st;
    }
    if (Status st = out_->put(line_); !st) {
        return st;
    }
    written = true;
    return {};
}

MaybeError runFFT(const Context& ctx, VerbSession& vs, const FFTOptions& opts) {
    const App& app = *vs.app;
    // A capture already on the radio is used as it stands, and opts.freq then plays no part.
    const v1::Capture* running = captureOnRadio(vs.Session.State, vs.device.device_id());
    std::string captureID;
    if (running != nullptr) {
        captureID = running->capture_id();
    } else {
        if (opts.freq == 0) {
            return Error::exit(2, "the radio is idle; give a frequency: corv fft --freq 101.1 --count 1");
        }
        TuneOptions tune;
        tune.freq = opts.freq;
        tune.input = units::FormatFrequency(opts.freq);
        tune.device = opts.device;
        if (MaybeError e = vs.ensureCapture(ctx, tune)) {
            return e;
        }
        captureID = vs.Session.Capture->capture_id();
    }
    // Declared before the stream's guard so that it runs after it: the stream is closed while its
    // capture still exists. A capture found running is left alone.
    OnExit teardown{[&] {
        if (vs.createdCapture) {
            vs.teardown(ctx);
        }
    }};

    auto [streamCtx, cancel] = WithCancel(ctx);
    auto sub = vs.Session.Client->SubscribeFFTAccumulated(streamCtx, captureID, opts.bins, opts.rate,
                                                          opts.u8 ? v1::DB_U8 : v1::DB_F32, v1::ROW_SNAPSHOT);
    if (!sub) {
        cancel();
        return sub.error();
    }
    std::unique_ptr<Subscription> stream = std::move(*sub);
    OnExit closeStream{[&stream, cancel = cancel] {
        cancel();
        (void)stream->Close();
    }};

    MaybeError result;
    BufferedOutput out(app.StdoutFd, app.Stdout);
    FFTPrinter printer(out, stream->Descriptor, opts.binary);
    {
        // The follower is confined to this block, so it is gone before the skip summary is written
        // to standard error.
        SessionFollower follower(vs);
        if (MaybeError e = follower.error()) {
            return *e;
        }

        int64_t rows = 0;
        v1::Frame frame;
        for (;;) {
            const Take t = stream->Frames().pop(frame, streamCtx);
            if (t == Take::Stopped) {
                break;
            }
            if (t == Take::Closed) {
                // When the caller's own context is done the stream was meant to end, so its error
                // is not reported.
                if (MaybeError final = stream->Err(); final && !ctx.done()) {
                    result = final;
                }
                break;
            }
            bool written = false;
            if (Status st = printer.frame(frame, written); !st) {
                result = st.error();
                break;
            }
            if (!written) {
                continue;
            }
            ++rows;
            // With --count 3 the loop ends on the third row before the flush below; the flush
            // after the loop sends that row out. A count of 0 sets no limit.
            if (opts.count > 0 && rows >= opts.count) {
                break;
            }
            // Flushing after each row lets a program on the other end of a pipe see it at once
            // instead of when a buffer fills.
            if (Status st = out.flush(); !st) {
                result = st.error();
                break;
            }
        }
        // Runs whichever way the loop ended, and an earlier error is kept over that of a failed
        // flush.
        if (Status st = out.flush(); !st && !result) {
            result = st.error();
        }
    }
    // Rows are skipped only in binary mode, so JSON output does not get this note.
    if (printer.skipped() > 0) {
        const uint32_t bins = stream->Descriptor.fft().bins();
        const bool u8 = stream->Descriptor.fft().bin_format() == v1::DB_U8;
        *app.Stderr << app.ErrStyle.Muted(
                           strf("skipped %d %s whose payload was not %u bins of %d %s, so no record "
                                "names a size it does not hold",
                                printer.skipped(), printer.skipped() == 1 ? "row" : "rows", bins, u8 ? 1 : 4,
                                u8 ? "byte" : "bytes"))
                    << "\n";
    }
    return result;
}

CommandPtr newFFTCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "fft";
    c->Short = "Stream spectrum rows as numbers, for tools";
    c->Long = kFFTLong;
    c->Example = kFFTExamples;
    c->GroupID = "data";
    c->Args = NoArgs();
    // The flags hold pointers into this record and the Run closure shares its ownership, so it
    // lasts as long as the command can run.
    auto flags = std::make_shared<FFTFlags>();
    FFTOptions& o = flags->opts;
    c->AddFlag(withDefault(numberFlag("bins", &o.bins, "uint",
                                      "number of bins (slices) across the band, e.g. 1024; the daemon may "
                                      "round it to a size it supports"),
                           "1024"));
    c->AddFlag(withDefault(numberFlag("rate", &o.rate, "float", "rows per second, e.g. 10"), "10"));
    c->AddFlag(textFlag("format", &flags->format,
                        "output format: json (one row per line) or bin (binary records, see below)", "json"));
    c->AddFlag(
        textFlag("device", &o.device,
                 "which radio: an id (dev_...), id prefix or row number from 'corv devices' (default: the "
                 "first real radio)"));
    c->AddFlag(withDefault(
        numberFlag("count", &o.count, "int", "stop after this many rows, e.g. 1 (default: until Ctrl-C)"),
        "0"));
    c->AddFlag(boolFlag("u8", &o.u8,
                        "ask for 1-byte bins (DB_U8) instead of 4-byte floats (DB_F32); smaller, coarser"));
    c->AddFlag(
        textFlag("freq", &flags->freq,
                 "centre frequency when the radio is not tuned yet; a bare number is MHz, e.g. 101.1"));
    c->Run = [&app, flags](const Context& ctx, Command&, const std::vector<std::string>&) -> MaybeError {
        // Works on a copy, so the parsed frequency and the binary choice do not write back into
        // the bound flags.
        FFTOptions opts = flags->opts;
        if (flags->format != "json" && flags->format != "bin") {
            return usageError(Error::text("--format must be json or bin"));
        }
        opts.binary = flags->format == "bin";
        // IsTTY may be unset, and then no terminal check is made.
        if (opts.binary && app.IsTTY && app.IsTTY()) {
            return usageError(
                Error::text("--format bin writes binary records, not text; redirect it: corv fft "
                            "--format bin > rows.bin"));
        }
        // The negated test refuses NaN as well as zero and negative rates.
        if (!(opts.rate > 0)) {
            return usageError(Error::text("--rate must be greater than 0"));
        }
        // Done before the session is opened, so a bad frequency is refused without opening one.
        if (!flags->freq.empty()) {
            auto dial = resolveDial(flags->freq, "101.1 (MHz)", nullptr);
            if (!dial) {
                return usageError(Error::text("--freq " + dial.error().message()));
            }
            opts.freq = dial->hz;
        }
        auto vs = openSession(ctx, app);
        if (!vs) {
            return vs.error();
        }
        vs->proseToStderr = true;
        SessionCloser closer{*vs};
        auto dev = pickDevice(vs->Session.State, opts.device);
        if (!dev) {
            return dev.error();
        }
        // runFFT looks up the running capture by this device, so it must be set first.
        vs->device = *dev;
        return runFFT(ctx, *vs, opts);
    };
    return c;
}

} // namespace corvane::tools::cli
