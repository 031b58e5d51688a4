/*
 * Runs the live view of a tuned channel: a loop that takes turns over three queues (session
 * events, channel telemetry and, when there is one, capture levels), applies events to the session
 * state, and prints changes, transmissions and clipping as lines around a meter. One notifier
 * shared by the queues wakes the loop, which sleeps when a turn pops nothing. Session.Channel must
 * be set before the view starts. The loop ends when the event or telemetry queue closes, the
 * channel ends, the parent context is done or JSON output fails.
 */
#include "internal/cli/shell/tuning/GainStaging.hpp"
#include "internal/cli/tune/TuneCommand.hpp"
#include "pkg/corvane/Selectors.hpp"

#include <cmath>
#include <ostream>

namespace corvane::tools::cli {

namespace {

const v1::Capture* captureByID(const v1::GetStateResponse& state, const std::string& id) {
    for (const auto& c : state.captures()) {
        if (c.capture_id() == id) {
            return &c;
        }
    }
    return nullptr;
}

// The final result of a closed stream: none for a clean end.
template <class T> MaybeError finalOf(const StreamQueue<T>& q) {
    // final() is an optional around a MaybeError, so its two kinds of empty, no result recorded
    // and a clean result, both come out as no error.
    return q.final().value_or(std::nullopt);
}

} // namespace

MaybeError VerbSession::live(const Context& parent, const TuneOptions& opts) {
    MeterSink meter;
    meter.w = app->Stderr;
    meter.style = app->ErrStyle;
    meter.tty = app->IsErrTTY && app->IsErrTTY();
    // Whatever follows the view (teardown warnings, the closing line) takes the meter's place.
    struct ClearMeter {
        MeterSink& m;
        ~ClearMeter() { m.clear(); }
    } clearMeter{meter};
    // The streams opened below run on this child context, so every return cancels them through
    // Release. Release is declared after ClearMeter and therefore runs before it.
    auto [ctx, cancel] = WithCancel(parent);
    struct Release {
        CancelFunc c;
        ~Release() { c(); }
    } release{cancel};

    v1::TelemetrySubscription sub;
    sub.set_channel_id(Session.Channel->channel_id());
    sub.add_types(v1::METER);
    sub.add_types(v1::SQUELCH_TRANSITION);
    sub.add_types(v1::SUB_AUDIBLE);
    auto watched = Session.Client->WatchTelemetry(ctx, sub);
    if (!watched.ok()) {
        return watched.error();
    }
    TelemetryStream telemetry = std::move(watched.value());
    TelemetryStream levels = watchLevel(ctx, Session.Channel->capture_id());

    say("%s", banner(opts).c_str());
    // The queues share one notifier, so the single wait at the bottom of the loop covers them
    // together. levels may be null, and the view then runs without clipping notes.
    auto notifier = std::make_shared<Notifier>();
    Session.Events().setNotifier(notifier);
    telemetry->queue().setNotifier(notifier);
    if (levels) {
        levels->queue().setNotifier(notifier);
    }
    // The meter is cleared before the text so that the two do not share a line; the next METER
    // message draws it again.
    auto note = [&](const std::string& text) {
        meter.clear();
        *app->Stderr << text << "\n";
        app->Stderr->flush();
    };
    // Decides how the view ends when a queue closes. After the caller's context is done a close is
    // expected and silent, a clean close is told to the user but still counts as success, and a
    // close with an error returns that error.
    auto closedStream = [&](const char* which, const MaybeError& final) -> MaybeError {
        if (parent.done()) {
            return std::nullopt;
        }
        if (!final) {
            note(std::string("the daemon closed the ") + which +
                 " stream (shutting down?); corv daemon status says whether it is still running");
            return std::nullopt;
        }
        return final;
    };
    // Looked up afresh on each call because Session.State changes as events are applied. 0 means
    // that the capture is not listed or has no rate.
    auto captureRate = [&]() -> uint64_t {
        const v1::Capture* c = captureByID(Session.State, Session.Channel->capture_id());
        return c != nullptr ? c->sample_rate() : 0;
    };
    std::optional<v1::SampleTime> opened;

    while (true) {
        // Read before the queues are polled. A message that arrives after its queue was found
        // empty moves the generation past seen, so the wait below does not sleep on it.
        const uint64_t seen = notifier->generation();
        bool served = false;

        v1::Event event;
        const Take e = Session.Events().tryPop(event);
        if (e == Take::Closed) {
            return closedStream("event", finalOf(Session.Events()));
        }
        if (e == Take::Value) {
            served = true;
            // Taken before Apply changes the state, because changeLine needs the old value to
            // describe the change.
            const BeforeValue before = beforeEvent(event);
            if (Session.Apply(event)) {
                ChangeLine line;
                // Events that Mine claims leave the line empty and so print no text; in JSON they
                // are printed all the same.
                if (!Session.Mine(event)) {
                    line = changeLine(before, event);
                }
                if (app->JSON) {
                    if (MaybeError err = app->printJSON(event)) {
                        return err;
                    }
                } else if (!line.text.empty()) {
                    note(line.text);
                }
                if (line.channelEnded) {
                    channelGone = true;
                    return std::nullopt;
                }
            }
        }

        v1::TelemetryMsg msg;
        const Take t = telemetry->queue().tryPop(msg);
        if (t == Take::Closed) {
            return closedStream("telemetry", finalOf(telemetry->queue()));
        }
        if (t == Take::Value) {
            served = true;
            if (app->JSON) {
                if (MaybeError err = app->printJSON(msg)) {
                    return err;
                }
            } else if (msg.has_meter()) {
                const auto freq = ChannelFrequency(Session.State, *Session.Channel).value_or(0);
                const OnAir air = onAirSince(opened ? &*opened : nullptr,
                                             msg.has_time() ? &msg.time() : nullptr, captureRate());
                meter.write(meter.line(freq, Session.Channel->mode(), &msg.meter(), air.known, air.seconds,
                                       Session.Channel->squelch_db()));
            } else if (msg.has_squelch() && msg.squelch().open()) {
                opened = msg.has_time() ? std::optional<v1::SampleTime>(msg.time()) : std::nullopt;
            } else if (msg.has_squelch() || msg.body_case() == v1::TelemetryMsg::BODY_NOT_SET) {
                const uint64_t rate = captureRate();
                const v1::SquelchTransition* tr = msg.has_squelch() ? &msg.squelch() : nullptr;
                // A closing squelch and a message without a body both end the on-air time. The
                // second has no transition to report, hence the null tr.
                opened.reset();
                if (tr != nullptr && tr->duration_samples() != 0) {
                    // At 48000 samples/s, 12000 samples are 0.25 s and get a line, while 6000
                    // (0.125 s) get none. With no rate the length is NAN, which would fail the >=
                    // test, so rate == 0 is tested on its own and the transmission is still shown.
                    const double seconds =
                        rate != 0 ? static_cast<double>(tr->duration_samples()) / rate : NAN;
                    if (rate == 0 || seconds >= 0.25) {
                        const v1::Capture* cap = captureByID(Session.State, Session.Channel->capture_id());
                        const StartTime start =
                            transmissionStart(tr, msg.has_time() ? &msg.time() : nullptr,
                                              cap != nullptr && cap->has_anchor() ? &cap->anchor() : nullptr);
                        const Transmission tx{seconds, tr->peak_snr_db(), tr->peak_audio_dbfs(), start.at,
                                              start.known};
                        note(tx.render(app->ErrStyle));
                    }
                }
            } else if (msg.has_sub_audible()) {
                if (auto r = subAudible.line(&msg.sub_audible(), app->ErrStyle); r.reported) {
                    note(r.text);
                }
            }
        }

        if (levels) {
            v1::TelemetryMsg lv;
            const Take l = levels->queue().tryPop(lv);
            if (l == Take::Closed) {
                // Losing the level stream costs just the clipping notes, so the view goes on,
                // unlike a close of the two queues above.
                levels.reset();
            } else if (l == Take::Value) {
                served = true;
                if (app->JSON) {
                    if (MaybeError err = app->printJSON(lv)) {
                        return err;
                    }
                } else if (lv.has_capture_level() &&
                           clip.fold(&lv.capture_level(), lv.has_time() ? &lv.time() : nullptr,
                                     captureRate())) {
                    const GainStates none;
                    const auto& gains = Session.Capture ? Session.Capture->gains() : none;
                    if (std::string words = clippingWords(&lv.capture_level(), gains, device.gain_elements());
                        !words.empty()) {
                        note(leadWord(app->ErrStyle, words));
                    }
                }
            }
        }

        // Tested after the queues, so what was popped in this turn is handled before the view
        // ends.
        if (parent.done()) {
            return std::nullopt;
        }
        // A turn takes at most one item from each queue. While something was served more may be
        // waiting, so the loop goes round again without sleeping.
        if (!served) {
            notifier->wait(seen, parent.deadline(), parent.stopToken());
        }
    }
}

} // namespace corvane::tools::cli
