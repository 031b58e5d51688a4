/*
 * Takes a tuning verb from a daemon connection to a sounding channel and afterwards removes what
 * it made. openSession comes first; ensureCapture then reuses, moves or creates the radio's
 * capture, createChannel needs that capture, attachAudio needs the channel, and teardown undoes
 * them in reverse. Session.State is the shared snapshot behind these decisions, and it is replaced
 * when a fresher one is fetched. A parameter write takes two steps: the summary shows whether it
 * was applied, then awaitWrite finds the event that confirms or rejects it. friendly rewords known
 * daemon codes for the user.
 */
#include "internal/cli/shell/tuning/VerbSession.hpp"

#include "internal/cli/shell/parser/Text.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/tuning/FrequencyTargets.hpp"
#include "pkg/corvane/Selectors.hpp"
#include "pkg/corvane/base/DaemonStatus.hpp"
#include "pkg/units/Frequency.hpp"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <thread>

namespace corvane::tools::cli {

namespace {

// The tags differ so that awaitWrite can tell a rejected retune from a rejected squelch write of
// the same client.
constexpr uint64_t kRetuneTag = 1;
constexpr uint64_t kSquelchTag = 2;
// How long createCapture watches a busy radio for a capture to appear, and the pause between two
// snapshots.
constexpr auto kBusyWait = std::chrono::seconds(5);
constexpr auto kBusyStep = std::chrono::milliseconds(100);

std::string countWord(size_t n, const char* one, const char* many) {
    return n == 1 ? std::string("1 ") + one : std::to_string(n) + " " + many;
}

// Compares counts only: a batch of one write that was refused shows 0 applied of 1 received. The
// reason is not in these counts; callers look for it in the rejection event.
bool writeRefused(const v1::WriteSummary& summary) {
    return summary.writes_applied() < summary.writes_received();
}

// Runs one Control call through Client::call, with the stub method passed as a member pointer.
// Resp cannot be deduced from the arguments, so callers name it; Req and Call follow from them.
template <class Resp, class Req, class Call>
Result<Resp> control(const Context& ctx, Client& client, const Req& req, Call method) {
    return client.call<Resp>(ctx, [&](grpc::ClientContext* c, Resp* resp) {
        return (client.ControlStub().*method)(c, req, resp);
    });
}

} // namespace

// A missing feature, or one whose value is not a flag, counts as not held.
bool heldExternally(const v1::DeviceDescriptor& device) {
    const auto it = device.features().find("held_externally");
    return it != device.features().end() && it->second.value_case() == v1::FeatureValue::kFlag &&
           it->second.flag();
}

// Until a session exists the client has no other owner here, so each failure after the dial closes
// it before returning. Dial and snapshot failures are reported through notRunning; a failure to
// open the session keeps its own error.
Result<VerbSession> openSession(const Context& ctx, App& app) {
    auto client = app.dial(ctx);
    if (!client.ok()) {
        return app.notRunning(client.error());
    }
    auto snapshot = (*client)->State(ctx);
    if (!snapshot.ok()) {
        (void)(*client)->Close();
        return app.notRunning(snapshot.error());
    }
    auto s = session::Session::Open(ctx, *client, std::move(snapshot.value()));
    if (!s.ok()) {
        (void)(*client)->Close();
        return s.error();
    }
    return VerbSession(std::move(s.value()), app);
}

// With JSON output or proseToStderr set, messages for people go to stderr, which leaves stdout to
// the data. proseStyle makes the same choice and must keep matching it, or the styling would
// belong to the other stream.
std::ostream& VerbSession::prose() const {
    return (app->JSON || proseToStderr) ? *app->Stderr : *app->Stdout;
}

const ui::Style& VerbSession::proseStyle() const {
    return (app->JSON || proseToStderr) ? app->ErrStyle : app->Style;
}

void VerbSession::say(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    const std::string text = vstrf(format, args);
    va_end(args);
    prose() << text;
    // Flushed at once so the line shows before a wait that may follow, such as the one after a
    // retune.
    prose().flush();
}

// deviceID is an output that is written only when a device was named; otherwise the caller's value
// stays. It is set before run starts, so run may rely on the resolved id.
MaybeError runJobVerb(const Context& ctx, App& app, const std::string& device, std::string& deviceID,
                      const std::function<MaybeError(VerbSession&)>& run) {
    auto vs = openSession(ctx, app);
    if (!vs) {
        return vs.error();
    }
    // Declared after vs and so destroyed before it, on the early error returns as well.
    SessionCloser closer{*vs};
    if (!device.empty()) {
        auto dev = pickDevice(vs->Session.State, device);
        if (!dev) {
            return dev.error();
        }
        deviceID = dev->device_id();
    }
    // Set before run, so that what run says through the session already goes to stderr.
    vs->proseToStderr = true;
    return run(*vs);
}

// Without a selector the choice is the first connected, real radio that no other program holds,
// then the first held one, then simply the first device. For a file source, a held radio and a
// free one, in that order, the free one wins; without it the held one does.
Result<v1::DeviceDescriptor> pickDevice(const v1::GetStateResponse& state, const std::string& selector) {
    if (state.devices_size() == 0) {
        return Error::text("no radio found. Check, in order:\n"
                           "  1. the SDR is plugged in (try another USB port or cable)\n"
                           "  2. rtl_test sees it (or the vendor's own test tool)\n"
                           "  3. nothing else has it open (SDR apps, another daemon)\n"
                           "  4. corv daemon logs, for driver errors");
    }
    // A named device skips the preferences below, so a file source or a held radio can still be
    // chosen on purpose.
    if (!selector.empty()) {
        return ResolveDevice(state, selector);
    }
    const v1::DeviceDescriptor* held = nullptr;
    for (const auto& d : state.devices()) {
        if (d.driver() == "file" || d.state() == v1::DISCONNECTED) {
            continue;
        }
        if (heldExternally(d)) {
            // Remembered but not returned yet, because a free radio may come later in the list.
            if (held == nullptr) {
                held = &d;
            }
            continue;
        }
        return d;
    }
    // Index 0 exists because an empty list was refused above. This fallback may be a file source
    // or a disconnected radio.
    return held != nullptr ? *held : state.devices(0);
}

// An empty deviceID matches the first capture of any radio. The result points into state and dies
// when that snapshot is replaced, so callers copy what they keep.
const v1::Capture* captureOnRadio(const v1::GetStateResponse& state, const std::string& deviceID) {
    for (const auto& c : state.captures()) {
        if (deviceID.empty() || c.device_id() == deviceID) {
            return &c;
        }
    }
    return nullptr;
}

// The whole channel must fit, not just its centre. A capture at 146000000 Hz with rate 2400000
// spans 144800000 to 147200000; a 12500 Hz channel at 147195000 ends at 147201250 and does not
// fit. Doubles avoid unsigned wrap-around in the subtractions and keep the half of an odd width.
bool covers(const v1::Capture& capture, uint64_t freq, uint32_t width) {
    const double c = static_cast<double>(capture.center_hz());
    const double half = static_cast<double>(capture.sample_rate()) / 2;
    const double f = static_cast<double>(freq);
    const double w = static_cast<double>(width) / 2;
    return c - half <= f - w && f + w <= c + half;
}

// Gives a rejection that came as an event the same shape as a refused call, so friendly can pick
// its wording by code. The status is the default one, as no call failed.
Error rejectionError(const v1::ErrorDetail& detail) {
    return Error::daemon(DaemonError{detail.code(), detail.message(), detail.target(), grpc::Status()});
}

// Returns on either outcome: a successful result may still hold a rejection, so callers must test
// has_write_rejected before they report success.
Result<v1::Event> VerbSession::awaitWrite(const Context& ctx, uint64_t tag,
                                          const std::function<bool(const v1::Event&)>& confirms) {
    const std::string me = Session.Client->ClientID();
    return Session.AwaitEvent(ctx, [&](const v1::Event& e) {
        if (e.has_write_rejected()) {
            // Tags are not unique across clients, so the event must also have been caused by this
            // one.
            return e.caused_by().client_id() == me && e.write_rejected().tag() == tag;
        }
        return confirms(e);
    });
}

// A device that lists no ranges cannot be judged here and passes; the daemon then decides.
// Otherwise the error uses the daemon's own code, so a local refusal reads like a remote one.
MaybeError VerbSession::checkRange(const std::string& input, uint64_t hz) const {
    if (device.tuning_ranges_size() == 0 || units::InRanges(hz, device.tuning_ranges())) {
        return std::nullopt;
    }
    const Error err = Error::daemon(
        DaemonError{"FREQ_OUT_OF_RANGE",
                    strf("%llu Hz is outside the device tuning range", static_cast<unsigned long long>(hz)),
                    device.device_id(), grpc::Status()});
    return friendly(err, input, hz);
}

// Works on the snapshot in Session.State and returns copies of the jobs. An id that the snapshot
// does not hold gives an empty list.
std::vector<v1::Job> VerbSession::recordingsOn(const std::string& captureID) const {
    const v1::Capture* capture = nullptr;
    for (const auto& c : Session.State.captures()) {
        if (c.capture_id() == captureID) {
            capture = &c;
            break;
        }
    }
    std::vector<v1::Job> out;
    if (capture == nullptr) {
        return out;
    }
    const double lo =
        static_cast<double>(capture->center_hz()) - static_cast<double>(capture->sample_rate()) / 2;
    const double hi =
        static_cast<double>(capture->center_hz()) + static_cast<double>(capture->sample_rate()) / 2;
    for (const auto& job : Session.State.jobs()) {
        if (!job.has_record() || (job.state() != v1::RUNNING && job.state() != v1::DEGRADED)) {
            continue;
        }
        const auto& rec = job.record();
        bool on = false;
        // A job that names its channel is on this capture exactly when that channel is.
        if (!rec.channel_id().empty()) {
            for (const auto& ch : Session.State.channels()) {
                on = on || (ch.channel_id() == rec.channel_id() && ch.capture_id() == captureID);
            }
        } else {
            // With no channel named, the job is recognised by a channel on this capture that is
            // owned by a job and asks for the recording's frequency.
            for (const auto& ch : Session.State.channels()) {
                on = on || (ch.capture_id() == captureID && ch.owner().kind() == "job" &&
                            ch.required_hz() == rec.frequency_hz());
            }
            // A raw IQ recording also counts when its frequency lies within the captured span,
            // both edges included, even if no channel matches.
            const double f = static_cast<double>(rec.frequency_hz());
            on = on || (rec.mode() == v1::RAW_IQ && lo <= f && f <= hi);
        }
        if (on) {
            out.push_back(job);
        }
    }
    return out;
}

// Passes when nothing records on the capture or the user asked for the retune; otherwise the error
// names the jobs that would lose samples.
MaybeError VerbSession::refuseRetuneOverRecording(const std::string& captureID, bool retune) const {
    const auto jobs = recordingsOn(captureID);
    if (jobs.empty() || retune) {
        return std::nullopt;
    }
    std::vector<std::string> ids;
    for (const auto& j : jobs) {
        ids.push_back(j.job_id());
    }
    // A hint set on the session replaces the advice about --retune. The default advice names the
    // first job only; front() is valid because the list is not empty at this point.
    const std::string hint =
        !takeOverHint.empty()
            ? takeOverHint
            : "Add --retune to move it anyway (the recording logs the gap), or stop it with: " +
                  app->ErrStyle.Cmd("corv jobs cancel " + ids.front());
    const bool one = ids.size() == 1;
    return Error::text(countWord(ids.size(), "job", "jobs") + (one ? " is" : " are") +
                       " recording on this radio (" + joinText(ids, ", ") +
                       "); retuning would leave a gap in " + (one ? "it" : "them") + ". " + hint);
}

// createCapture may call back into this function once a capture has shown up in the snapshot;
// found is then set, so the two do not call each other endlessly.
MaybeError VerbSession::ensureCapture(const Context& ctx, const TuneOptions& opts) {
    const v1::Capture* found = captureOnRadio(Session.State, device.device_id());
    if (found == nullptr) {
        return createCapture(ctx, opts);
    }
    // Stored before the coverage test, because retuneCapture and createChannel both read
    // Session.Capture.
    Session.Capture = *found;
    if (covers(*found, opts.freq, opts.bw)) {
        return std::nullopt;
    }
    return retuneCapture(ctx, opts);
}

// The checks that can refuse locally (tuning range, recordings, active listeners) come before the
// announcement and the write, so a refusal leaves the radio where it was.
MaybeError VerbSession::retuneCapture(const Context& ctx, const TuneOptions& opts) {
    // A copy keeps the id and the old centre fixed for the messages and the event test while the
    // session takes in events.
    const v1::Capture capture = *Session.Capture;
    if (MaybeError e = checkRange(opts.input, opts.freq)) {
        return e;
    }
    if (MaybeError e = refuseRetuneOverRecording(capture.capture_id(), opts.retune)) {
        return e;
    }
    size_t listening = 0;
    for (const auto& ch : Session.State.channels()) {
        // The comparison adds 0 or 1, so this counts the active channels on this capture; channels
        // in other states do not block a retune.
        listening += ch.capture_id() == capture.capture_id() && ch.state() == v1::CHANNEL_ACTIVE;
    }
    const std::string to = units::FormatFrequency(opts.freq);
    if (listening > 0 && !opts.retune) {
        const char* them = listening == 1 ? "it" : "them";
        const std::string hint =
            !takeOverHint.empty()
                ? takeOverHint
                : strf("Add --retune to move it anyway, or free %s with: corv stop --all", them);
        return Error::text(strf("the radio is on %s with %s listening; retuning to %s would silence %s. %s",
                                units::FormatFrequency(capture.center_hz()).c_str(),
                                countWord(listening, "channel", "channels").c_str(), to.c_str(), them,
                                hint.c_str()));
    }
    say("retuning capture %s from %s to %s\n", capture.capture_id().c_str(),
        units::FormatFrequency(capture.center_hz()).c_str(), to.c_str());
    v1::ParamWrite w;
    w.set_tag(kRetuneTag);
    w.set_target_id(capture.capture_id());
    w.set_center_hz(opts.freq);
    auto summary = Session.Client->WriteParams(ctx, {w});
    if (!summary.ok()) {
        return friendly(summary.error(), opts.input, opts.freq);
    }
    const bool refused = writeRefused(*summary);
    // After a refused write a capture event must not count as success, even at the wanted centre,
    // since another client may have moved the radio. Only the rejection, which carries the reason,
    // ends the wait then.
    auto event = awaitWrite(ctx, kRetuneTag, [&](const v1::Event& e) {
        return !refused && e.has_capture() && e.capture().capture_id() == capture.capture_id() &&
               e.capture().center_hz() == opts.freq;
    });
    if (!event.ok()) {
        // The write is known to have failed although its rejection was never seen, so this says
        // more than the wait's own error.
        if (refused) {
            return Error::text("retune to " + to + " rejected (no reason observed)");
        }
        return event.error();
    }
    if (event->has_write_rejected()) {
        return friendly(rejectionError(event->write_rejected().error()), opts.input, opts.freq);
    }
    return std::nullopt;
}

MaybeError VerbSession::createCapture(const Context& ctx, const TuneOptions& opts) {
    v1::CreateCaptureRequest req;
    req.set_device_id(device.device_id());
    // A captureCenter of 0 means the caller did not ask for one, and the capture is centred on the
    // target itself.
    req.set_center_hz(opts.captureCenter != 0 ? opts.captureCenter : opts.freq);
    req.set_sample_rate(opts.rate);
    auto made = control<v1::Capture>(ctx, *Session.Client, req, &v1::Control::Stub::CreateCapture);
    if (made.ok()) {
        Session.TrackCapture(*made);
        // Marks the capture as this session's own; teardown leaves a capture alone without it.
        createdCapture = true;
        return std::nullopt;
    }
    if (Code(made.error()) != "DEVICE_BUSY") {
        return friendly(made.error(), opts.input, opts.freq);
    }
    // The radio has (or is starting) a capture the snapshot did not show: watch for it.
    const auto deadline = Clock::now() + kBusyWait;
    // Takes a new snapshot about every 100 ms for up to 5 seconds. A capture that appears is
    // handled by ensureCapture like one found at the start, including the refusals that guard its
    // listeners and recordings.
    while (true) {
        auto snapshot = Session.Client->State(ctx);
        if (!snapshot.ok()) {
            return snapshot.error();
        }
        // The whole snapshot is replaced, so the channel and recording checks in ensureCapture see
        // the same moment as the new capture.
        Session.State = std::move(snapshot.value());
        if (captureOnRadio(Session.State, device.device_id()) != nullptr) {
            return ensureCapture(ctx, opts);
        }
        if (Clock::now() >= deadline) {
            // Reports the original busy error, which tells the user more than a time-out would.
            return friendly(made.error(), opts.input, opts.freq);
        }
        std::mutex mu;
        std::condition_variable_any cv;
        std::unique_lock lock(mu);
        // A sleep that can be interrupted: nothing notifies the variable and the predicate is
        // always false, so the wait ends at the next step, at the context's deadline or on a stop
        // request. ctx.err() then tells the last two from a normal pause.
        cv.wait_until(lock, ctx.stopToken(), std::min(Clock::now() + kBusyStep, ctx.deadline()),
                      [] { return false; });
        if (MaybeError e = ctx.err()) {
            return e;
        }
    }
}

MaybeError VerbSession::createChannel(const Context& ctx, const TuneOptions& opts) {
    v1::CreateChannelRequest req;
    req.set_capture_id(Session.Capture->capture_id());
    // Both values become signed before the subtraction, because a channel below the centre has a
    // negative offset: 145500000 - 146000000 = -500000.
    req.set_offset_hz(static_cast<int64_t>(opts.freq) - static_cast<int64_t>(Session.Capture->center_hz()));
    req.set_bandwidth_hz(opts.bw);
    req.set_mode(opts.mode);
    req.set_persistent(opts.persistent);
    auto made = control<v1::Channel>(ctx, *Session.Client, req, &v1::Control::Stub::CreateChannel);
    if (!made.ok()) {
        return friendly(made.error(), opts.input, opts.freq);
    }
    // Tracked before the squelch is set, since writeSquelch reads Session.Channel and teardown
    // must find the channel if that write fails.
    Session.TrackChannel(*made);
    double squelch = opts.squelch;
    if (opts.squelchAuto) {
        // Measures over the width the daemon reports for the new channel, which need not be the
        // one requested.
        auto measured = measureSquelch(ctx, *Session.Capture, made->bandwidth_hz());
        // A failed measurement does not fail the tune: the channel stays, no squelch is written
        // and the note tells the user why.
        if (!measured.ok()) {
            squelchNote = "Squelch auto: " + measured.error().message() +
                          "; squelch stays off (set one with: corv set squelch -40).";
            return std::nullopt;
        }
        squelch = measured->threshold;
        squelchNote = strf("Squelch auto → %.0f dBFS (10 dB above the band's noise floor, %.0f dBFS).",
                           measured->threshold, measured->floor);
    }
    // NaN stands for no squelch level, so nothing is written.
    if (std::isnan(squelch)) {
        return std::nullopt;
    }
    return writeSquelch(ctx, squelch, opts.squelchAuto);
}

// Needs Session.Channel to be set. It returns success only after an event shows the channel with
// the new level, not merely once the write was sent.
MaybeError VerbSession::writeSquelch(const Context& ctx, double squelch, bool automatic) {
    const std::string channelID = Session.Channel->channel_id();
    v1::ParamWrite w;
    w.set_tag(kSquelchTag);
    w.set_target_id(channelID);
    // The level goes out in a different field when it was measured, which lets the daemon tell an
    // automatic squelch from one the user set.
    if (automatic) {
        w.set_squelch_auto_db(squelch);
    } else {
        w.set_squelch_db(squelch);
    }
    auto summary = Session.Client->WriteParams(ctx, {w});
    if (!summary.ok()) {
        return wrapWith("--squelch was not applied: ", summary.error());
    }
    const bool refused = writeRefused(*summary);
    auto event = awaitWrite(ctx, kSquelchTag, [&](const v1::Event& e) {
        // As with a retune, a channel event is ignored after a refused write, because the level
        // could match for some other reason.
        return !refused && e.has_channel() && e.channel().channel_id() == channelID &&
               sameSquelch(e.channel().squelch_db(), squelch);
    });
    if (!event.ok()) {
        if (refused) {
            return Error::text(
                strf("--squelch %.0f dBFS was rejected by the daemon (no reason observed)", squelch));
        }
        return wrapWith("--squelch was not applied: ", event.error());
    }
    if (event->has_write_rejected()) {
        return wrapWith("--squelch was not applied: ", rejectionError(event->write_rejected().error()));
    }
    return std::nullopt;
}

MaybeError VerbSession::attachAudio(const Context& ctx, const TuneOptions& opts) {
    v1::AttachSinkRequest req;
    req.set_channel_id(Session.Channel->channel_id());
    req.mutable_sink()->mutable_system_audio()->set_volume(opts.volume);
    auto sink = control<v1::Sink>(ctx, *Session.Client, req, &v1::Control::Stub::AttachSink);
    if (sink.ok()) {
        Session.Sink = *sink;
        return std::nullopt;
    }
    // A host without system audio gets a warning and the tune goes on with no sink set; other
    // failures are returned as they are.
    if (Code(sink.error()) == "PLATFORM_UNSUPPORTED") {
        *app->Stderr << "warning: system audio is not available on this host; continuing without audio (corv "
                        "--json tune streams meters; see corv help scripting)\n";
        app->Stderr->flush();
        return std::nullopt;
    }
    return sink.error();
}

// Returns nothing, so a failed removal becomes a warning and the later steps still run. The
// channel goes before the capture it sits on, and both share one two-second limit.
void VerbSession::teardown(const Context& ctx) {
    auto [cleanup, cancel] = CleanupContext(ctx, std::chrono::seconds(2));
    auto warn = [&](const std::string& what, const Error& e) {
        *app->Stderr << "warning: could not remove " << what << ": " << e.message()
                     << "; the radio may still be held, free it with: corv stop --all\n";
    };
    // Copied up front because it is compared again below; it is empty when no channel was made.
    const std::string ownChannel = Session.Channel ? Session.Channel->channel_id() : std::string();
    if (Session.Channel) {
        v1::DestroyChannelRequest req;
        req.set_channel_id(ownChannel);
        auto done = control<v1::Empty>(cleanup, *Session.Client, req, &v1::Control::Stub::DestroyChannel);
        // A channel that is already gone is the wanted result, so it earns no warning.
        if (!done.ok() && Code(done.error()) != "CHANNEL_NOT_FOUND") {
            warn("channel " + ownChannel, done.error());
        }
    }
    // A capture that was found and reused is not removed, since it was there before this session.
    if (Session.Capture && createdCapture) {
        const std::string captureID = Session.Capture->capture_id();
        // Channels that others added since the last snapshot must count here, or removing the
        // capture would silence them. If the call fails, the older snapshot decides.
        if (auto snapshot = Session.Client->State(cleanup); snapshot.ok()) {
            Session.State = std::move(snapshot.value());
        }
        std::vector<std::string> others;
        for (const auto& ch : Session.State.channels()) {
            // This session's channel is skipped by id, as the snapshot may still list it when its
            // removal failed.
            if (ch.capture_id() == captureID && ch.channel_id() != ownChannel) {
                others.push_back(ch.channel_id());
            }
        }
        if (!others.empty()) {
            *app->Stderr << "leaving capture " << captureID
                         << " running: " << countWord(others.size(), "other channel", "other channels")
                         << " still on it (" << joinText(others, ", ")
                         << "); corv stop --all frees the radio\n";
        } else {
            v1::DestroyCaptureRequest req;
            req.set_capture_id(captureID);
            auto done = control<v1::Empty>(cleanup, *Session.Client, req, &v1::Control::Stub::DestroyCapture);
            if (done.ok() || Code(done.error()) == "CAPTURE_NOT_FOUND") {
                // Set also when the capture had already vanished, but not when it was left running
                // for other channels or could not be removed.
                freedRadio = true;
            } else {
                warn("capture " + captureID, done.error());
            }
        }
    }
    app->Stderr->flush();
    cancel();
}

// An error that is already friendly comes back unchanged, so passing one through twice does not
// wrap it twice. Known codes get new text with the original error attached, and unknown codes pass
// as they are.
Error VerbSession::friendly(const Error& err, const std::string& input, uint64_t hz) const {
    if (err.is<FriendlyError>()) {
        return err;
    }
    const std::string code = Code(err);
    // With no device chosen the model would be blank, so the range message below falls back to a
    // general phrase.
    const bool picked = !device.device_id().empty();
    if (code == "DEVICE_BUSY") {
        // The same code covers two cases with different remedies: another program has the hardware
        // open, or another client of the daemon is using it.
        if (heldExternally(device)) {
            return Error::friendly(
                device.model() + " is held by another program (rtl_tcp, SDR++, GQRX?): quit it, or pick "
                                 "another radio with --device; check with: corv devices",
                err);
        }
        return Error::friendly(
            "the radio is busy: another client holds it; corv state shows who, and corv tune "
            "reuses a capture when the frequency fits",
            err);
    }
    if (code == "DEVICE_SWEEPING") {
        return Error::friendly(daemonMessage(err), err);
    }
    if (code == "FREQ_OUT_OF_RANGE") {
        std::string text = units::FormatFrequency(hz) + " is outside what " +
                           (picked ? device.model() : std::string("this device")) + " can tune (" +
                           units::FormatRanges(device.tuning_ranges()) + ")";
        const std::string hint = frequencyHint(input, hz, device.tuning_ranges());
        if (!hint.empty()) {
            text += "; " + hint;
        }
        return Error::friendly(text, err);
    }
    if (code == "PLATFORM_UNSUPPORTED") {
        return Error::friendly(
            "system audio is not available on this host; use --no-audio, or stream the audio "
            "with corv --json (see corv help scripting)",
            err);
    }
    return err;
}

// Lets a caller pass on an optional error without testing it first; no error stays no error.
MaybeError VerbSession::friendly(const MaybeError& err, const std::string& input, uint64_t hz) const {
    if (!err) {
        return std::nullopt;
    }
    return friendly(*err, input, hz);
}

// Tries three sources in turn: the daemon error's own message, one recovered from its gRPC status,
// then the general text of err. An empty message counts as missing at the first two steps, so the
// user is not shown a blank reason from them.
std::string daemonMessage(const Error& err) {
    if (const DaemonError* d = err.find<DaemonError>()) {
        if (!d->message.empty()) {
            return d->message;
        }
        if (MaybeError recovered = FromStatusWithTrailer(d->status, nullptr)) {
            if (const DaemonError* r = recovered->find<DaemonError>(); r != nullptr && !r->message.empty()) {
                return r->message;
            }
        }
    }
    return err.message();
}

} // namespace corvane::tools::cli
