/*
 * Implements corv levels: it checks the flags, subscribes to a channel's audio spectrum and turns
 * each row into a drawn meter or a JSON line. runLevels hands three callbacks to runChannelView,
 * and the last of them, body, drives a LiveLoop whose handlers share one LevelsFrame. Telemetry
 * handlers only store the newest readings there; a spectrum row is what causes output, through
 * emit. With --watch rows are emitted as they come, while a still delays its single row until the
 * meter, and for a short time the capture level, have reported.
 */
#include "internal/cli/charts/AudioViewFlags.hpp"
#include "internal/cli/charts/ChannelRun.hpp"
#include "internal/cli/charts/LevelsView.hpp"
#include "internal/cli/charts/LiveLoop.hpp"
#include "internal/cli/charts/ScopeScale.hpp"
#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/parser/BufferedOutput.hpp"
#include "internal/cli/shell/parser/NumberFlag.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/plots/ChartWriter.hpp"
#include "internal/cli/shell/plots/FFTRows.hpp"
#include "internal/cli/shell/tuning/SquelchMeasure.hpp"
#include "internal/cli/shell/tuning/TuneFlags.hpp"

#include <cmath>
#include <optional>

namespace corvane::tools::cli {

namespace {

// The figures quoted here repeat constants in LevelBands.cpp, such as the 20 dB a second fall, the
// second and a half of cap hang and the 100 columns for thirds, so a change there needs one here.
const char* kLevelsLong = "levels is the spectrum-analyser display off the front of a rack unit,\n"
                          "drawn over the daemon's audio spectrum: one bar per octave band, each an LED\n"
                          "ladder with a peak cap that hangs and falls, and a master pair at the right\n"
                          "showing the rms and peak levels the daemon's meter reports. It answers the\n"
                          "questions a number cannot -- is that voice or noise, is there bass under it,\n"
                          "is a tone riding below the speech.\n"
                          "\n"
                          "It takes a frequency, a preset or a channel id the way 'corv listen' does,\n"
                          "making a capture and a channel when none exists and removing what it made on\n"
                          "exit, and it opens no speakers.\n"
                          "\n"
                          "--tap audio is what the speakers get, after the high-pass, de-emphasis and\n"
                          "gain control. --tap demod is the detector's own output before any of that,\n"
                          "which is where a CTCSS tone still stands in the 125 Hz band.\n"
                          "\n"
                          "It draws once by default: one still of the bands as they were measured, no\n"
                          "ballistics and no caps. --watch is the meter itself, redrawn twenty times a\n"
                          "second until Ctrl-C, where --rate and --count apply. There bars rise\n"
                          "instantly and fall at 20 dB a second so a syllable leaves a trail, and the\n"
                          "caps hold the loudest of the last second and a half. That shaping is\n"
                          "presentation: the numbers under the master pair are the current row's own,\n"
                          "and --json carries the raw rows.\n"
                          "\n"
                          "While the daemon's squelch is shut nothing is coming through, so the ladders\n"
                          "draw unlit and the header says so; the rows still go out under --json with\n"
                          "the squelch state on them.\n"
                          "\n"
                          "The scale is a meter's and not a chart's: 6 dB a row from 0 to -24 dBFS, then\n"
                          "10 dB a row to -60, held whatever the signal does, with the -18 dBFS\n"
                          "alignment level drawn across as a dashed rule.\n"
                          "\n"
                          "--bands third draws the twenty-five third-octave bands instead of the nine\n"
                          "octaves, on a terminal at least 100 columns wide.\n"
                          "\n"
                          "--json prints one object per row: {seq, sample_index, tap, bands:\n"
                          "[{center_hz, db}], rms_dbfs, peak_dbfs, squelch_open}.";

const char* kLevelsExamples =
    "  corv levels 146.52                     # nine bands of what the speaker hears\n"
    "  corv levels 145.23 --tap demod         # the PL tone standing in the low bands\n"
    "  corv levels 101.1 --bands third        # twenty-five bands, at 100 columns and up\n"
    "  corv levels 146.52 -w                  # the live meter, until Ctrl-C\n"
    "  corv levels 145.23 -w --count 20 --json";

constexpr int kHeightMin = 6;
constexpr int kHeightMax = 24;
// How long after the start a still may hold its row back for a capture level reading.
constexpr auto kLevelWait = std::chrono::milliseconds(600);
// How long a still may go without writing a row before the command fails with an error.
constexpr auto kStillWithin = std::chrono::seconds(10);
constexpr uint32_t kSpectrumBins = 1024;
// The rate asked for without --watch, whatever --rate says. A still uses one row, so this mainly
// sets how soon a usable one turns up.
constexpr double kStillRate = 20;

// The values as parsed from the command line. The flags write through pointers into this object,
// so it has to stay at one address.
struct LevelsFlags : AudioViewFlags {
    std::string bands = "octave";
    bool watch = false;
    int height = 12;
};

// The same settings after checking, with the tap and the band choice turned from words into
// values.
struct LevelsOptions {
    v1::AudioTap tap = v1::TAP_AUDIO;
    bool third = false;
    bool watch = false;
    double rate = 20;
    int count = 0;
    int height = 12;
};

// rmsDb and peakDb are NaN until a meter reading arrives, and JSON has no NaN; a value
// appendJSONNumber turns down is written as null.
void appendNumberOrNull(std::string& out, double v) {
    if (!appendJSONNumber(out, v)) {
        out += "null";
    }
}

// One LevelsRow: the raw band levels and the meter's readings, null where not known.
std::string levelsRow(const v1::Frame& f, const std::string& tap, const std::vector<LevelsBand>& bands,
                      const std::vector<double>& levels, const LevelsFrame& frame) {
    std::string out = "{\"seq\":";
    appendJSONUint(out, f.seq());
    out += ",\"sample_index\":";
    appendJSONUint(out, f.has_time() ? f.time().sample_index() : 0);
    out += ",\"tap\":\"" + tap + "\",\"bands\":[";
    for (size_t i = 0; i < bands.size(); ++i) {
        out += i > 0 ? ",{\"center_hz\":" : "{\"center_hz\":";
        appendNumberOrNull(out, bands[i].centerHz);
        out += ",\"db\":";
        // Indexed by band, so levels must be at least as long as bands; emit fills it with one
        // entry for each.
        appendNumberOrNull(out, levels[i]);
        out += '}';
    }
    out += "],\"rms_dbfs\":";
    appendNumberOrNull(out, frame.rmsDb);
    out += ",\"peak_dbfs\":";
    appendNumberOrNull(out, frame.peakDb);
    out += ",\"squelch_open\":";
    // Unknown stays distinct from shut: null until a meter reading arrives, and again once the
    // telemetry has ended.
    out += frame.squelchKnown ? (frame.squelchOpen ? "true" : "false") : "null";
    out += "}\n";
    return out;
}

// Sets up what differs for this view, the subscription, the opening line and the loop body, and
// leaves the channel handling to runChannelView. The callbacks capture locals by reference, so
// they must not outlive this call.
MaybeError runLevels(const Context& ctx, App& app, const TapTarget& target, const LevelsOptions& o) {
    const double askRate = o.watch ? o.rate : kStillRate;
    auto subscribe = [&](const Context& c, Client& client, const std::string& channelID) {
        return client.SubscribeAudioSpectrum(c, channelID, kSpectrumBins, askRate, v1::DB_F32, o.tap);
    };
    auto banner = [&](VerbSession& vs, const ChannelFeed& feed) {
        // Reports the tap and rate from the stream's descriptor, not from the options, so the line
        // shows what the stream says it carries.
        const v1::FftParams& p = feed.stream->Descriptor.fft();
        const std::string from = app.ErrStyle.Muted("from " + feed.channel.channel_id());
        if (o.watch) {
            vs.say("metering %s: the %s tap, %g rows a second. Ctrl-C stops. %s\n", feed.what.c_str(),
                   tapWord(p.tap()).c_str(), p.rows_per_second(), from.c_str());
        } else {
            vs.say("metering %s: the %s tap. %s\n", feed.what.c_str(), tapWord(p.tap()).c_str(),
                   from.c_str());
        }
    };
    auto body = [&](const Context& c, ChannelFeed& feed) -> MaybeError {
        const v1::StreamDescriptor& desc = feed.stream->Descriptor;
        const v1::FftParams& p = desc.fft();
        // The cast keeps the fraction: a span of 24000 Hz over 1024 bins gives 23.4375 Hz a bin. A
        // descriptor without bins gives 0 instead of a division by zero.
        const double binHz = p.bins() > 0 ? static_cast<double>(desc.span_hz()) / p.bins() : 0;
        const std::string word = tapWord(p.tap());
        const int width = app.Style.width > 0 ? app.Style.width : 80;
        const bool tty = app.IsTTY && app.IsTTY();
        // A frame needs a Unicode terminal of at least 60 columns. The result goes into the height
        // calculation.
        const bool framed = tty && app.Style.unicode && width >= 60;
        const LevelsView view(app.Style, width, levelsHeightFor(o.height, app.Style.height, framed), o.third,
                              tty);
        BufferedOutput out(app.StdoutFd, app.Stdout);
        // Stays empty under --json, which is why later uses either test it or sit in the branch
        // for drawn output.
        std::optional<ChartWriter> w;
        if (!app.JSON) {
            w.emplace(app, out, o.watch, askRate);
        }
        LevelsFrame frame;
        // Sized from the view because advance stops at the shorter list: with no bars here, no
        // band would ever be updated.
        frame.bands.assign(view.bands().size(), LevelsBar{});
        frame.tap = p.tap();
        frame.what = feed.what;
        frame.fullScaleHz = scopeFullScaleHz(nullptr, &feed.channel);
        // start stays fixed and measures the waiting limits; previous moves with each emitted row
        // and measures the fall of the bars.
        const Clock::time_point start = Clock::now();
        Clock::time_point previous = start;
        bool telemetryOpen = true;
        bool levelOpen = feed.level != nullptr;
        int rows = 0;
        // A still's row, parked while the capture level is awaited.
        std::optional<v1::Frame> held;

        // Turns one row into output: decode the bins, measure each band, advance the meter, write,
        // flush, count. The JSON line takes the measured levels and not the bars, so the
        // ballistics do not reach it.
        auto emit = [&](const v1::Frame& f) -> LoopStep {
            // Decoded by the format the descriptor names, even though the subscription asked for
            // DB_F32.
            const std::vector<double> bins = fftBins(f.payload(), p.bin_format());
            const Clock::time_point now = Clock::now();
            const Seconds elapsed = now - previous;
            previous = now;
            std::vector<double> levels;
            // Follows the view's band order, which is also the order of frame.bands and of the
            // JSON array.
            for (const auto& band : view.bands()) {
                levels.push_back(levelsBandDb(bins, binHz, band));
            }
            frame.advance(levels, elapsed, o.watch);
            if (app.JSON) {
                if (Status st = out.put(levelsRow(f, word, view.bands(), levels, frame)); !st) {
                    return {false, st.error()};
                }
            } else {
                w->frame(view.render(frame));
            }
            // Flushed after every row so that a live reader or screen does not wait for a buffer
            // to fill.
            if (Status st = out.flush(); !st) {
                return {false, st.error()};
            }
            ++rows;
            // A still stops after its first row. With --watch, --count 10 stops once the tenth is
            // written, and 0 sets no limit.
            return {!o.watch || (o.count >= 1 && rows >= o.count), std::nullopt};
        };
        // Emits the parked row, if there is one. held is emptied first, so the level handler and
        // the tick can both call this without writing the same row twice.
        auto release = [&]() -> LoopStep {
            if (!held) {
                return {};
            }
            const v1::Frame f = std::move(*held);
            held.reset();
            return emit(f);
        };

        // The handlers share rows, held and frame without a lock, so they rely on the loop running
        // them one at a time.
        LiveLoop loop;
        loop.frames = &feed.stream->Frames();
        loop.w = w ? &*w : nullptr;
        loop.end = [&] { return liveStreamEnd(c, feed.stream->Err(), rows, "audio spectrum", "row"); };
        loop.onFrame = [&](v1::Frame& f) -> LoopStep {
            // Live rows skip the waiting below and are drawn with whatever readings have arrived
            // so far.
            if (o.watch || rows > 0) {
                return emit(f);
            }
            // The row is dropped, not parked, so a fresher one is used once the meter has
            // reported. If telemetry has ended, waiting is pointless and the still goes on without
            // a squelch state.
            if (telemetryOpen && !frame.squelchKnown) {
                return {}; // the still waits for its first meter reading
            }
            // A later row replaces the parked one, so the still shows the newest. The 600 ms count
            // from the start of the loop body, not from this row: a first row at 700 ms is emitted
            // at once.
            if (!frame.level && levelOpen && Clock::now() - start < kLevelWait) {
                held = std::move(f);
                return {};
            }
            return emit(f);
        };
        loop.telemetry = &feed.telemetry->queue();
        loop.onTelemetry = [&](const v1::TelemetryMsg* m) -> LoopStep {
            // A null message marks the end of the queue. The squelch state is forgotten with it,
            // since a last report of shut would otherwise freeze the live bars for good.
            if (m == nullptr) {
                telemetryOpen = false;
                frame.tone.reset();
                frame.squelchKnown = false;
            } else if (m->has_sub_audible()) {
                frame.tone = m->sub_audible();
            } else if (m->has_meter()) {
                frame.squelchOpen = m->meter().squelch_open();
                frame.squelchKnown = true;
                frame.rmsDb = m->meter().audio_dbfs();
                frame.peakDb = m->meter().audio_peak_dbfs();
            }
            return {};
        };
        if (feed.level) {
            loop.level = &feed.level->queue();
            // Lets a parked row go as soon as a capture level is known, or once the queue has
            // ended and none can come. A message without a level changes nothing while the first
            // one is still awaited.
            loop.onLevel = [&](const v1::TelemetryMsg* m) -> LoopStep {
                if (m == nullptr) {
                    levelOpen = false;
                    frame.level.reset();
                } else if (m->has_capture_level()) {
                    frame.level = m->capture_level();
                }
                if (!frame.level && levelOpen) {
                    return {};
                }
                return release();
            };
        }
        // Enforces the two time limits even when no row or telemetry arrives to trigger the other
        // handlers.
        loop.onTick = [&]() -> LoopStep {
            const auto since = Clock::now() - start;
            // No level came in time, so the parked row goes out without one. A stop or an error
            // has to be passed on here, or the still would keep running after its row.
            if (since >= kLevelWait) {
                if (LoopStep step = release(); step.stop || step.err) {
                    return step;
                }
            }
            // Runs after the release above, so a row written in this same tick does not count as
            // missing. A live meter has no such limit and may wait as long as it likes for its
            // first row.
            if (!o.watch && rows == 0 && since > kStillWithin) {
                return {false,
                        Error::text(strf("no complete levels row arrived in %.0f s, so there is nothing to "
                                         "draw. Check the channel is still running with: corv state",
                                         std::chrono::duration<double>(kStillWithin).count()))};
            }
            return {};
        };
        // The writer is passed as null under --json. The loop's result goes through finishView, so
        // closing the output and reporting an error happen in one place.
        return finishView(loop.run(c), w ? &*w : nullptr, out);
    };
    return runChannelView(ctx, app, target, {v1::SUB_AUDIBLE, v1::METER}, subscribe, banner, body, true);
}

} // namespace

// Builds the command and its flags, then checks the values when it runs. The flags are held by
// shared_ptr because Run is called after this function has returned; its copy keeps the storage
// alive that the flags write to.
CommandPtr newLevelsCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "levels <frequency|preset|channel>";
    c->Short = "Watch the audio level band by band";
    c->Long = kLevelsLong;
    c->Example = kLevelsExamples;
    c->GroupID = "looking";
    c->Args = MaximumNArgs(1);
    auto f = std::make_shared<LevelsFlags>();
    addAudioViewFlags(
        *c, *f,
        {"which stage to measure: audio (what the speakers get) or demod (the detector's "
         "output, before the audio chain)",
         "with --watch: rows a second (at most 20)",
         "with --watch: stop after this many rows, e.g. 10 (0 = until Ctrl-C)",
         "meter width in columns (default: the terminal's, or 80 when piped)"},
        [&] {
            c->AddFlag(textFlag(
                "bands", &f->bands,
                "octave (nine bands) or third (twenty-five third-octave bands, at 100 columns and up)",
                "octave"));
            Flag watch = boolFlag("watch", &f->watch, "keep the meter live until Ctrl-C");
            watch.shorthand = 'w';
            c->AddFlag(std::move(watch));
        });
    c->AddFlag(withDefault(
        numberFlag("height", &f->height, "int", "ladder height in rows (6..24, clamped to the terminal)"),
        "12"));
    // The options are checked before audioViewTarget is asked for a target, so a bad value fails
    // before any channel work begins. app is captured by reference and must outlive the command.
    c->Run = [&app, f](const Context& ctx, Command& cmd, const std::vector<std::string>& args) -> MaybeError {
        LevelsOptions o;
        auto tap = parseTap(f->tap);
        if (!tap) {
            return tap.error();
        }
        o.tap = *tap;
        // The match is exact, so Third or an empty value is refused with exit code 2.
        if (f->bands != "octave" && f->bands != "third") {
            return Error::exit(
                2, "--bands must be octave (nine bands) or third (twenty-five, at 100 columns and up)");
        }
        o.third = f->bands == "third";
        // Checked without --watch too, although a still then ignores the rate.
        if (MaybeError e = checkViewRate(f->rate, "rows")) {
            return e;
        }
        // Both ends are allowed: 6 and 24 pass, 5 and 25 are refused. Fitting the height to the
        // terminal comes later, in runLevels.
        if (f->height < kHeightMin || f->height > kHeightMax) {
            return Error::exit(
                2, strf("--height must be %d..%d rows, got %d", kHeightMin, kHeightMax, f->height));
        }
        o.watch = f->watch;
        o.rate = f->rate;
        o.count = f->count;
        o.height = f->height;
        auto target = audioViewTarget(cmd, *f, "levels", args);
        if (!target) {
            return target.error();
        }
        return runLevels(ctx, app, *target, o);
    };
    return c;
}

} // namespace corvane::tools::cli
