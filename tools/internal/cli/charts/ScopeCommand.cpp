/*
 * Builds the scope command and runs it. The command's Run turns flag text into a checked
 * ScopeOptions, resolves the target, and calls runScope, which hands runChannelView three
 * callbacks: one to subscribe, one for the banner, one for the drawing itself. The drawing
 * callback runs a LiveLoop in which telemetry messages only update the tone, mute and tuning held
 * in local variables, while audio frames fill a rolling buffer and, when a draw is due, read those
 * variables. Each draw cuts one window, measures and scales it, and writes either a JSON line or a
 * chart.
 */
#include "internal/cli/charts/AudioViewFlags.hpp"
#include "internal/cli/charts/ChannelRun.hpp"
#include "internal/cli/charts/LiveLoop.hpp"
#include "internal/cli/charts/ScopeView.hpp"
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

// The JSON key list at the end of this text follows the order in which runScope writes the keys,
// so a key added there has to be added here too. tone_hz is the one key that can be absent from a
// row.
const char* kScopeLong = "scope draws what the demodulator made: one window of samples per frame,\n"
                         "fitted to the signal top to bottom, redrawn where it stands. It is the view\n"
                         "that tells the modes apart -- FM voice through the AM detector is a flat\n"
                         "line with ripple, a carrier in CW is a sine, NFM voice is a voice -- and on\n"
                         "the demod tap it is the only view that shows what rides under the audio.\n"
                         "\n"
                         "It takes a frequency, a preset or a channel id the way 'corv listen' does,\n"
                         "making a capture and a channel when none exists and removing what it made on\n"
                         "exit, and it opens no speakers.\n"
                         "\n"
                         "--tap audio is what the speakers get, after the high-pass, de-emphasis and\n"
                         "gain control. --tap demod is the detector's own output before any of that: an\n"
                         "NFM trace still carries its CTCSS tone and the DC offset that is the tuning\n"
                         "error, and it keeps drawing while the squelch is closed, which is how you see\n"
                         "what a transmitter sends between words. While the squelch is closed the audio\n"
                         "tap says under the header that it is muted, because a flat trace under a\n"
                         "header that still names a tone reads as a fault. A raw-IQ channel has no\n"
                         "detector, and the daemon refuses the demod tap on one.\n"
                         "\n"
                         "--trigger auto starts each frame at a rising zero crossing when the window\n"
                         "repeats steadily, which holds a tone still; free lets the trace run. The\n"
                         "trigger is presentation, the same as a bench scope's.\n"
                         "\n"
                         "--scale auto, the default, fits the trace to the signal and holds the fit for\n"
                         "about a second so it does not flicker between syllables; a spike louder than\n"
                         "the rest of that second draws clamped rather than shrinking the picture.\n"
                         "--scale full draws the whole range the tap can carry, so a trace that grows\n"
                         "is a signal that grew, and on the demod tap that range is the channel's own\n"
                         "full deviation, which the header names in hertz; --scale 0.2 pins it. The\n"
                         "gutter names whichever is in force.\n"
                         "\n"
                         "The tone in the header is the daemon's measurement. scope never estimates one\n"
                         "itself, so the picture and the claim can disagree, which is the point of\n"
                         "having both.\n"
                         "\n"
                         "--json prints one object per frame and no samples:\n"
                         "{seq, sample_index, sample_rate, tap, window_ms, peak_dbfs, rms_dbfs, dc,\n"
                         "scale, tone_hz}. The samples themselves are 'corv listen --format json'.";

const char* kScopeExamples =
    "  corv scope 146.52                      # what the speaker would hear\n"
    "  corv scope 145.23 --tap demod          # the PL tone riding under the voice\n"
    "  corv scope chan_01J... --window 100    # a wider window on a channel already running\n"
    "  corv scope 145.23 --tap demod --scale full --window 250   # the whole deviation\n"
    "  corv scope 101.1 --tap demod --count 20 --json";

// Both bounds are inclusive, in milliseconds. The upper one also limits memory, since runScope
// keeps up to two windows of samples: one second of audio at 500 ms.
constexpr int kWindowMin = 5;
constexpr int kWindowMax = 500;

// Flag values as typed. trigger and scale stay text until Run checks them, so nothing but Run
// should read them.
struct ScopeFlags : AudioViewFlags {
    int windowMs = 40;
    std::string trigger = "auto";
    std::string scale = "auto";
};

// The checked form of ScopeFlags that runScope works from; Run overwrites all of these defaults.
struct ScopeOptions {
    v1::AudioTap tap = v1::TAP_AUDIO;
    ScopeScale scale;
    int windowMs = 40;
    bool trigger = true;
    double rate = 20;
    int count = 0;
};

// The CTCSS tone the JSON rows name, or none.
std::optional<double> rowTone(const std::optional<v1::SubAudible>& tone) {
    // Other kinds of sub-audible reading give no tone, so their rows carry no tone_hz key.
    if (!tone || tone->kind() != v1::SUB_AUDIBLE_CTCSS) {
        return std::nullopt;
    }
    // A non-zero standard tone wins over the measured one, so a reading of 99.97 Hz matched to
    // 100.0 is reported as 100.0.
    const double hz = tone->standard_tone_hz() != 0 ? tone->standard_tone_hz() : tone->tone_hz();
    if (hz == 0 || std::isnan(hz)) {
        return std::nullopt;
    }
    return hz;
}

// The key brings its own comma, quotes and colon, as in ,"dc": so it can only follow an earlier
// key. On failure the key is already in the string, so the caller has to drop the line rather than
// write it.
Status appendNumberKey(std::string& out, const char* key, double v) {
    out += key;
    if (!appendJSONNumber(out, v)) {
        return Error::text(std::string("json: unsupported value in ") + key);
    }
    return {};
}

// The three lambdas below capture target options and app by reference, which works because
// runChannelView is called before this function returns.
MaybeError runScope(const Context& ctx, App& app, const TapTarget& target, const ScopeOptions& o) {
    auto subscribe = [&](const Context& c, Client& client, const std::string& channelID) {
        return client.SubscribeAudioTap(c, channelID, 0, v1::F32, o.tap);
    };
    // Names the tap and rate from the stream's descriptor, not from the options, so the banner
    // tells what was actually delivered.
    auto banner = [&](VerbSession& vs, const ChannelFeed& feed) {
        const v1::AudioParams& a = feed.stream->Descriptor.audio();
        vs.say("drawing %s: the %s tap at %u Hz, %d ms a frame. Ctrl-C stops. %s\n", feed.what.c_str(),
               tapWord(a.tap()).c_str(), a.sample_rate(), o.windowMs,
               app.ErrStyle.Muted("from " + feed.channel.channel_id()).c_str());
    };
    auto body = [&](const Context& c, ChannelFeed& feed) -> MaybeError {
        const v1::StreamDescriptor& desc = feed.stream->Descriptor;
        const v1::AudioParams& a = desc.audio();
        const uint32_t rate = a.sample_rate();
        const std::string word = tapWord(a.tap());
        // The stream's own parameters are offered only when the descriptor has audio; otherwise
        // the figure comes from the channel's mode and bandwidth.
        const uint32_t fullScale = scopeFullScaleHz(desc.has_audio() ? &a : nullptr, &feed.channel);
        const int width = app.Style.width > 0 ? app.Style.width : 80;
        const ScopeView view(app.Style, width, o.scale, app.IsTTY && app.IsTTY());
        BufferedOutput out(app.StdoutFd, app.Stdout);
        // Stays empty under --json, and the loop and finishView then get a null writer. The frame
        // callback dereferences it only in the chart branch.
        std::optional<ChartWriter> w;
        if (!app.JSON) {
            w.emplace(app, out, true, o.rate);
        }
        // Window length in samples: 40 ms at 48000 Hz is 40 * 48000 / 1000 = 1920. The floor of 1
        // keeps the window from being empty when the rate is too low or zero.
        const size_t window = std::max<size_t>(1, size_t{static_cast<unsigned>(o.windowMs)} * rate / 1000);
        // The least time between draws, 50,000,000 ns at 20 frames a second. scalerSize truncates
        // the same way, so the ring length matches the real pace.
        const auto interval = std::chrono::nanoseconds(static_cast<int64_t>(std::trunc(1e9 / o.rate)));
        ScopeScaler scaler(o.scale, scalerSize(o.rate));
        std::vector<float> buffer;
        std::optional<v1::SubAudible> tone;
        bool muted = false;
        // NaN means no meter reading yet; the tuning is then worked out from the trace's mean.
        double meterTuning = NAN;
        // The clock's epoch, long enough ago in practice that the first full window is drawn
        // without waiting.
        Clock::time_point lastDrawn{};
        int drawn = 0;
        std::string line;

        // The loop holds pointers and callbacks into this scope's locals and the feed, so it has
        // to finish before they go.
        LiveLoop loop;
        loop.frames = &feed.stream->Frames();
        loop.w = w ? &*w : nullptr;
        // Evaluated when the stream ends, so drawn is the count at that moment and not at setup.
        loop.end = [&] { return liveStreamEnd(c, feed.stream->Err(), drawn, "audio stream", "window"); };
        loop.telemetry = &feed.telemetry->queue();
        // Telemetry never draws by itself; what it stores shows up with the next drawn frame.
        loop.onTelemetry = [&](const v1::TelemetryMsg* m) -> LoopStep {
            // A null message clears all three readings together, so the header stops quoting
            // values that are no longer being refreshed.
            if (m == nullptr) {
                tone.reset();
                muted = false;
                meterTuning = NAN;
            } else if (m->has_sub_audible()) {
                tone = m->sub_audible();
            } else if (m->has_meter()) {
                muted = !m->meter().squelch_open();
                meterTuning = m->meter().freq_error_hz();
            }
            return {};
        };
        // Runs for every audio frame, though many only add to the buffer. Samples are appended
        // before the pace check, because skipping them there would leave gaps in the trace.
        loop.onFrame = [&](v1::Frame& frame) -> LoopStep {
            const std::vector<float> samples = DecodeAudio(frame.payload(), a.format());
            buffer.insert(buffer.end(), samples.begin(), samples.end());
            // Keeps the newest two windows, 3840 samples for a window of 1920. The second window
            // is the slack in which scopeTrigger can look for an earlier start.
            if (buffer.size() > 2 * window) {
                buffer.erase(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(2 * window));
            }
            const Clock::time_point now = Clock::now();
            // Draws wait for a full window, then for the interval to pass. A frame that arrives
            // too early is not lost, only shown as part of a later draw.
            if (buffer.size() < window || now - lastDrawn < interval) {
                return {};
            }
            lastDrawn = now;
            // Either way start is at most buffer.size() - window, which the copy below relies on
            // to stay inside the buffer.
            const size_t start = o.trigger ? scopeTrigger(buffer, window) : buffer.size() - window;
            const std::vector<float> shown(buffer.begin() + static_cast<std::ptrdiff_t>(start),
                                           buffer.begin() + static_cast<std::ptrdiff_t>(start + window));
            const ScopeStats stats = scopeStats(shown);
            // The scaler needs the linear amplitude, while scopeStats gives its peak in decibels
            // with a floor.
            double peakAmp = 0;
            for (float v : shown) {
                peakAmp = std::max(peakAmp, std::fabs(static_cast<double>(v)));
            }
            // Called once per drawn frame. The ring counts draws as time, so an extra call would
            // shorten the second it is meant to span.
            const double scale = scaler.next(peakAmp);
            if (app.JSON) {
                line = "{\"seq\":";
                // seq and sample_index belong to the audio frame that set off this draw, not to
                // the first sample of the window, which can lie in an earlier frame.
                appendJSONUint(line, frame.seq());
                line += ",\"sample_index\":";
                appendJSONUint(line, frame.has_time() ? frame.time().sample_index() : 0);
                line += ",\"sample_rate\":";
                appendJSONUint(line, rate);
                line += ",\"tap\":\"" + word + "\",\"window_ms\":" + std::to_string(o.windowMs);
                // The pairs are written in this order. A value that JSON cannot carry ends the
                // loop with an error before the line reaches the output.
                for (const auto& [key, v] : {std::pair{",\"peak_dbfs\":", stats.peakDbfs},
                                             {",\"rms_dbfs\":", stats.rmsDbfs},
                                             {",\"dc\":", stats.mean},
                                             {",\"scale\":", scale}}) {
                    if (Status st = appendNumberKey(line, key, v); !st) {
                        return {false, st.error()};
                    }
                }
                if (const auto hz = rowTone(tone)) {
                    if (Status st = appendNumberKey(line, ",\"tone_hz\":", *hz); !st) {
                        return {false, st.error()};
                    }
                }
                line += "}\n";
                if (Status st = out.put(line); !st) {
                    return {false, st.error()};
                }
            } else {
                ScopeFrame f;
                f.samples = shown;
                f.tap = word;
                f.windowMs = o.windowMs;
                f.scale = scale;
                f.peakDbfs = stats.peakDbfs;
                f.rmsDbfs = stats.rmsDbfs;
                // Only the demod tap carries the offset. The meter's reading is preferred; without
                // one, the mean times full scale stands in, so a mean of 0.1 on a 5000 Hz scale
                // gives 500 Hz.
                if (a.tap() == v1::TAP_DEMOD && fullScale != 0) {
                    f.tuningHz = std::isnan(meterTuning) ? stats.mean * fullScale : meterTuning;
                }
                f.fullScaleHz = fullScale;
                f.what = feed.what;
                f.tone = tone;
                // The demod tap keeps drawing while the squelch is closed, so the muted note would
                // be wrong there.
                f.muted = muted && a.tap() != v1::TAP_DEMOD;
                w->frame(view.render(f));
            }
            if (Status st = out.flush(); !st) {
                return {false, st.error()};
            }
            // Counted only after the flush succeeded, so --count means frames written. A count of
            // 0 sets no limit.
            ++drawn;
            return {o.count > 0 && drawn >= o.count, std::nullopt};
        };
        return finishView(loop.run(c), w ? &*w : nullptr, out);
    };
    // Asks for just the two telemetry kinds that onTelemetry handles; a new case there needs its
    // kind added here.
    return runChannelView(ctx, app, target, {v1::SUB_AUDIBLE, v1::METER}, subscribe, banner, body);
}

} // namespace

CommandPtr newScopeCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "scope <frequency|preset|channel>";
    c->Short = "Draw the waveform a mode produces";
    c->Long = kScopeLong;
    c->Example = kScopeExamples;
    c->GroupID = "looking";
    c->Args = MaximumNArgs(1);
    // The flags registered below keep raw pointers into this object. Run's lambda holds a share of
    // it, so the pointers stay valid as long as the command keeps that lambda; app is held by
    // reference and has to outlive the command.
    auto f = std::make_shared<ScopeFlags>();
    addAudioViewFlags(
        *c, *f,
        {"which stage to draw: audio (what the speakers get) or demod (the detector's output, before the "
         "audio chain)",
         "frames a second (at most 20)", "stop after this many frames, e.g. 10 (default: until Ctrl-C)",
         "trace width in columns (default: the terminal's, or 80 when piped)"},
        [&] {
            // The default shown in the help is separate text and has to agree with windowMs in
            // ScopeFlags.
            c->AddFlag(
                withDefault(numberFlag("window", &f->windowMs, "int",
                                       "how much of the signal one frame covers, in milliseconds (5..500)"),
                            "40"));
            c->AddFlag(textFlag("trigger", &f->trigger,
                                "auto holds a repeating window still; free lets the trace run", "auto"));
            c->AddFlag(textFlag(
                "scale", &f->scale,
                "how far from the centre the top of the trace stands: auto (fit the signal), full (±1.0), "
                "or a number such as 0.2",
                "auto"));
        });
    // Every flag is checked before runScope is called, so a bad value is refused without a capture
    // or channel being made for it. The first failing check decides the message.
    c->Run = [&app, f](const Context& ctx, Command& cmd, const std::vector<std::string>& args) -> MaybeError {
        ScopeOptions o;
        auto tap = parseTap(f->tap);
        if (!tap) {
            return tap.error();
        }
        o.tap = *tap;
        if (f->trigger != "auto" && f->trigger != "free") {
            return Error::exit(
                2, "--trigger must be auto (hold a repeating window still) or free (never trigger)");
        }
        o.trigger = f->trigger == "auto";
        auto scale = parseScopeScale(f->scale);
        if (!scale) {
            return scale.error();
        }
        o.scale = *scale;
        if (f->windowMs < kWindowMin || f->windowMs > kWindowMax) {
            return Error::exit(
                2, strf("--window must be %d..%d ms, got %d", kWindowMin, kWindowMax, f->windowMs));
        }
        o.windowMs = f->windowMs;
        // The rate has to pass before it is stored, since runScope divides by it to get the draw
        // interval.
        if (MaybeError e = checkViewRate(f->rate)) {
            return e;
        }
        o.rate = f->rate;
        o.count = f->count;
        auto target = audioViewTarget(cmd, *f, "scope", args);
        if (!target) {
            return target.error();
        }
        return runScope(ctx, app, *target, o);
    };
    return c;
}

} // namespace corvane::tools::cli
