/*
 * Implements the command that draws live audio as a scrolling clip or prints it as JSON, one
 * object per column. The command's handler checks the flags and resolves the target, then hands
 * three callbacks to the shared channel runner: one subscribes to the tap, one prints the banner
 * and one runs the live loop. In the loop, audio samples fill an accumulator until a column is
 * complete, and the column then goes into the frame or out as a row. Telemetry arriving in the
 * same loop supplies the squelch state that decides whether a column counts as open.
 */
#include "internal/cli/charts/AudioViewFlags.hpp"
#include "internal/cli/charts/ChannelRun.hpp"
#include "internal/cli/charts/LiveLoop.hpp"
#include "internal/cli/charts/WaveformView.hpp"
#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/parser/BufferedOutput.hpp"
#include "internal/cli/shell/parser/NumberFlag.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/plots/ChartWriter.hpp"
#include "internal/cli/shell/plots/FFTRows.hpp"
#include "internal/cli/shell/tuning/TuneFlags.hpp"
#include "pkg/corvane/Payload.hpp"

#include <cmath>
#include <optional>

namespace corvane::tools::cli {

namespace {

const char* kWaveformLong = "waveform draws the audio the way an editor draws a recording: every column\n"
                            "is the loudest the signal got in the slice of time it covers, above and below\n"
                            "a centre line, with the newest at the right and the past scrolling away to\n"
                            "the left. Where 'corv scope' shows one window of the wave itself, this shows\n"
                            "the shape of a transmission -- where the words are, how long the pauses ran,\n"
                            "whether the level held.\n"
                            "\n"
                            "It takes a frequency, a preset or a channel id the way 'corv listen' does,\n"
                            "making a capture and a channel when none exists and removing what it made on\n"
                            "exit, and it opens no speakers.\n"
                            "\n"
                            "--tap audio is what the speakers get, after the high-pass, de-emphasis and\n"
                            "gain control. --tap demod is the detector's own output before any of that,\n"
                            "with its DC offset taken out so the clip sits on its centre line; the header\n"
                            "names the offset that was removed.\n"
                            "\n"
                            "A slice the daemon's squelch was closed for is left blank rather than drawn\n"
                            "flat, so a gap between transmissions looks like a gap. A slice that is open\n"
                            "and silent keeps the centre rule.\n"
                            "\n"
                            "--seconds is how much of the past one frame holds, 2 to 120. --scale auto,\n"
                            "the default, fits the clip to the bulk of the last few seconds, because the\n"
                            "point of the view is the shape; a column louder than the rest of them draws\n"
                            "clamped rather than shrinking the picture. --scale full draws the whole range\n"
                            "the tap can carry, and on the demod tap that range is the channel's own full\n"
                            "deviation, which the header names in hertz; a number pins it.\n"
                            "\n"
                            "--json prints one object per column as it completes: {sample_index, seconds,\n"
                            "peak_dbfs, rms_dbfs, squelch_open}.";

const char* kWaveformExamples =
    "  corv waveform 146.52                   # the last ten seconds of the speaker\n"
    "  corv waveform 145.23 --seconds 60      # a minute of traffic, gaps and all\n"
    "  corv waveform 145.23 --tap demod       # the detector's own clip, DC removed\n"
    "  corv waveform 101.1 --seconds 2 --count 20 --json";

// These bounds feed both the check and its error text. The long help and the flag's help spell the
// same range out by hand, so a change has to reach those too.
constexpr int kSecondsMin = 2;
constexpr int kSecondsMax = 120;

// Holds the raw flag values as typed; the handler turns them into WaveformOptions once they have
// passed its checks.
struct WaveformFlags : AudioViewFlags {
    double seconds = 10;
    std::string scale = "auto";
};

// The checked settings of one run. A count of 0 means no limit on columns.
struct WaveformOptions {
    v1::AudioTap tap = v1::TAP_AUDIO;
    ScopeScale scale;
    double seconds = 10;
    double rate = 20;
    int count = 0;
};

// Overwrites out instead of appending, so the caller can reuse one string for each row. On an
// error the string is left half built and must not be written.
Status appendWaveformRow(std::string& out, const WaveformCol& col) {
    out = "{\"sample_index\":";
    appendJSONUint(out, col.index);
    for (const auto& [key, v] : {std::pair{",\"seconds\":", col.seconds},
                                 {",\"peak_dbfs\":", col.peakDbfs},
                                 {",\"rms_dbfs\":", col.rmsDbfs}}) {
        out += key;
        // A number that JSON cannot carry ends the row with an error naming its key.
        if (!appendJSONNumber(out, v)) {
            return Error::text(std::string("json: unsupported value in ") + key);
        }
    }
    out += col.open ? ",\"squelch_open\":true}\n" : ",\"squelch_open\":false}\n";
    return {};
}

// Builds the three callbacks and leaves session setup and teardown to runChannelView. The
// callbacks capture this function's arguments by reference, so they are only valid while this call
// runs.
MaybeError runWaveform(const Context& ctx, App& app, const TapTarget& target, const WaveformOptions& o) {
    auto subscribe = [&](const Context& c, Client& client, const std::string& channelID) {
        return client.SubscribeAudioTap(c, channelID, 0, v1::F32, o.tap);
    };
    auto banner = [&](VerbSession& vs, const ChannelFeed& feed) {
        vs.say("drawing %s: the %s tap, %g seconds across. Ctrl-C stops. %s\n", feed.what.c_str(),
               tapWord(feed.stream->Descriptor.audio().tap()).c_str(), o.seconds,
               app.ErrStyle.Muted("from " + feed.channel.channel_id()).c_str());
    };
    auto body = [&](const Context& c, ChannelFeed& feed) -> MaybeError {
        const v1::StreamDescriptor& desc = feed.stream->Descriptor;
        const v1::AudioParams& a = desc.audio();
        const bool demod = a.tap() == v1::TAP_DEMOD;
        // Without a known terminal width, as when output is piped, the picture is laid out for 80
        // columns.
        const int width = app.Style.width > 0 ? app.Style.width : 80;
        const WaveformView view(app.Style, width, o.scale, app.IsTTY && app.IsTTY(), o.seconds);
        BufferedOutput out(app.StdoutFd, app.Stdout);
        // Stays empty in JSON mode. The draw lambda dereferences it unchecked, so each call to
        // draw has to sit behind a test of app.JSON.
        std::optional<ChartWriter> w;
        if (!app.JSON) {
            w.emplace(app, out, true, o.rate);
        }
        WaveformFrame frame;
        // Filled with absent columns from the start, so the first real column appears at the right
        // edge with blanks before it. Adding one and removing one later keeps the length equal to
        // view.columns().
        frame.cols.assign(static_cast<size_t>(view.columns()), WaveformCol{});
        frame.tap = tapWord(a.tap());
        frame.what = feed.what;
        frame.seconds = o.seconds;
        // Passes the audio parameters only when the descriptor really has them, because
        // desc.audio() returns a default message when the field is unset.
        frame.fullScaleHz = scopeFullScaleHz(desc.has_audio() ? &a : nullptr, &feed.channel);
        const double rate = a.sample_rate();
        // Samples in one column. Ten seconds at 48000 Hz over 100 columns gives 4800. The lower
        // bound of 1 keeps columns completing even when the rate is 0 or very low.
        const int per = std::max(1, static_cast<int>(std::llround(o.seconds * rate / view.columns())));
        // The shortest time between two drawings: 20 frames a second gives 50 ms.
        const auto interval = std::chrono::nanoseconds(static_cast<int64_t>(std::trunc(1e9 / o.rate)));
        ScopeScaler scaler(o.scale, scalerSize(o.rate));
        WaveformAcc acc;
        // Counts audio samples over the whole run and is never reset, since each column's time is
        // derived from it.
        uint64_t counted = 0;
        int completed = 0;
        Clock::time_point lastDrawn{};
        std::string line;

        // Steps the scaler once per drawing, not once per column, so its history is measured in
        // frames. The time is taken before rendering, so the cost of rendering counts towards the
        // interval.
        auto draw = [&]() -> Status {
            lastDrawn = Clock::now();
            w->frame(view.render(frame, scaler.next(waveformPeak(frame.cols))));
            return out.flush();
        };

        LiveLoop loop;
        loop.frames = &feed.stream->Frames();
        // The loop gets a null writer in JSON mode, and so does finishView below.
        loop.w = w ? &*w : nullptr;
        loop.end = [&] { return liveStreamEnd(c, feed.stream->Err(), completed, "audio stream", "column"); };
        loop.telemetry = &feed.telemetry->queue();
        loop.onTelemetry = [&](const v1::TelemetryMsg* m) -> LoopStep {
            // A null message drops back to the state before any telemetry: audio counts as open
            // and the header stops naming the squelch.
            if (m == nullptr) {
                frame.forgetTelemetry();
            } else if (m->has_meter()) {
                frame.squelchOpen = m->meter().squelch_open();
                frame.squelchKnown = true;
                // Only an opening reaches the column being filled. A squelch that closes halfway
                // leaves the column open, so speech at the start of the slice is still drawn.
                if (frame.squelchOpen) {
                    acc.open = true;
                }
            }
            return {};
        };
        // A frame's time counts capture samples, and an audio sample spans several of them.
        const double captureSamplesPerSample = rate > 0 && feed.captureRate > 0 ? feed.captureRate / rate : 1;
        // Frame boundaries and column boundaries are independent: one frame may finish several
        // columns or none, and a partly filled column carries over to the next frame.
        loop.onFrame = [&](v1::Frame& f) -> LoopStep {
            const std::vector<float> samples = DecodeAudio(f.payload(), a.format());
            const uint64_t first = f.has_time() ? f.time().sample_index() : 0;
            for (size_t i = 0; i < samples.size(); ++i) {
                // The first sample of a column fixes its index and its starting squelch state,
                // whichever frame it arrives in.
                if (acc.empty()) {
                    acc.start(first + static_cast<uint64_t>(static_cast<double>(i) * captureSamplesPerSample),
                              frame.squelchOpen);
                }
                acc.add(samples[i]);
                ++counted;
                if (acc.n < per) {
                    continue;
                }
                // The time is that of the column's end, from samples received. With 4800 samples a
                // column at 48000 Hz, the third column reads 0.3 seconds.
                const WaveformCol col = acc.column(demod, rate > 0 ? static_cast<double>(counted) / rate : 0);
                // Emptying the accumulator is what makes the next sample start a new column.
                acc = WaveformAcc{};
                frame.cols.erase(frame.cols.begin());
                frame.cols.push_back(col);
                // On the audio tap dc stays NaN, and render then leaves out the segment that names
                // a removed offset.
                if (demod) {
                    frame.dc = col.dc;
                }
                if (app.JSON) {
                    if (Status st = appendWaveformRow(line, col); !st) {
                        return {false, st.error()};
                    }
                    if (Status st = out.put(line); !st) {
                        return {false, st.error()};
                    }
                    // Flushed for each row, so a program reading the pipe sees a column as soon as
                    // it completes.
                    if (Status st = out.flush(); !st) {
                        return {false, st.error()};
                    }
                }
                ++completed;
                if (o.count > 0 && completed >= o.count) {
                    // The last picture is drawn regardless of the interval, otherwise the columns
                    // completed since the previous drawing would not be shown.
                    Status st = app.JSON ? Status{} : draw();
                    return {true, st ? std::nullopt : MaybeError(st.error())};
                }
                // Columns that complete within the interval are still added to the frame and show
                // up at the next drawing.
                if (!app.JSON && Clock::now() - lastDrawn >= interval) {
                    if (Status st = draw(); !st) {
                        return {false, st.error()};
                    }
                }
            }
            return {};
        };
        return finishView(loop.run(c), w ? &*w : nullptr, out);
    };
    // Asks for meter telemetry because that is the message the squelch state is read from.
    return runChannelView(ctx, app, target, {v1::METER}, subscribe, banner, body);
}

} // namespace

CommandPtr newWaveformCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "waveform <frequency|preset|channel>";
    c->Short = "Draw the last minutes of audio as a clip";
    c->Long = kWaveformLong;
    c->Example = kWaveformExamples;
    c->GroupID = "looking";
    c->Args = MaximumNArgs(1);
    // Shared with the Run closure, because the flags write through pointers into this object and
    // it has to outlive this function.
    auto f = std::make_shared<WaveformFlags>();
    addAudioViewFlags(
        *c, *f,
        {"which stage to draw: audio (what the speakers get) or demod (the detector's output, before the "
         "audio chain)",
         "frames a second (at most 20)", "stop after this many columns, e.g. 10 (default: until Ctrl-C)",
         "picture width in columns (default: the terminal's, or 80 when piped)"},
        [&] {
            c->AddFlag(withDefault(
                numberFlag("seconds", &f->seconds, "float", "how much of the past one frame holds (2..120)"),
                "10"));
            c->AddFlag(textFlag(
                "scale", &f->scale,
                "how far from the centre the top of the clip stands: auto (fit the signal), full (±1.0), or "
                "a number such as 0.2",
                "auto"));
        });
    // Settings are checked before the target is resolved, so a bad value is reported without
    // starting a run.
    c->Run = [&app, f](const Context& ctx, Command& cmd, const std::vector<std::string>& args) -> MaybeError {
        WaveformOptions o;
        auto tap = parseTap(f->tap);
        if (!tap) {
            return tap.error();
        }
        o.tap = *tap;
        auto scale = parseScopeScale(f->scale);
        if (!scale) {
            return scale.error();
        }
        o.scale = *scale;
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        if (!(f->seconds >= kSecondsMin && f->seconds <= kSecondsMax)) {
            return Error::exit(
                2, strf("--seconds must be %d..%d, got %g", kSecondsMin, kSecondsMax, f->seconds));
        }
        o.seconds = f->seconds;
        if (MaybeError e = checkViewRate(f->rate)) {
            return e;
        }
        o.rate = f->rate;
        o.count = f->count;
        auto target = audioViewTarget(cmd, *f, "waveform", args);
        if (!target) {
            return target.error();
        }
        return runWaveform(ctx, app, *target, o);
    };
    return c;
}

} // namespace corvane::tools::cli
