#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/tuning/ChangeLines.hpp"
#include "internal/cli/shell/tuning/MeterLines.hpp"
#include "internal/session/Session.hpp"
#include "pkg/bandplan/Band.hpp"
#include "pkg/units/Levels.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

// The resolved request of a tuning verb.
struct TuneOptions {
    uint64_t freq = 0;          // Hz, the channel's centre
    std::string input;          // the frequency as typed, for hints
    uint64_t captureCenter = 0; // centre for a new capture; 0: freq
    v1::DemodMode mode = v1::NFM;
    std::string modeReason;
    std::optional<bandplan::Band> band;
    uint32_t bw = 0; // Hz
    std::string device;
    uint64_t rate = 0;                                         // 0: the daemon's choice
    double squelch = std::numeric_limits<double>::quiet_NaN(); // dBFS; NaN: none written
    bool squelchAuto = false;
    bool noAudio = false;
    bool persistent = false;
    double volume = 1;
    bool retune = false;
    std::string gain; // the --gain text
};

// An automatic squelch: the threshold and the floor it was derived from, dBFS.
struct SquelchLevels {
    double threshold = 0;
    double floor = 0;
};

// One run of one verb that puts a radio to work: the mirrored session, the radio, what the run
// made, and the notes the verb prints. Everything runs on the verb's own thread.
class VerbSession {
public:
    VerbSession(session::Session s, App& a) : Session(std::move(s)), app(&a) {}
    VerbSession(VerbSession&&) = default;
    VerbSession& operator=(VerbSession&&) = default;

    session::Session Session;
    App* app = nullptr;
    v1::DeviceDescriptor device;
    bool createdCapture = false;
    SubAudibleTracker subAudible;
    std::string sourceLine; // what plays from a file device
    bool channelGone = false;
    std::string squelchNote;
    std::string failureNote;
    std::string bandNote;
    ClipHold clip;
    bool proseToStderr = false;
    bool freedRadio = false;
    std::string takeOverHint; // replaces the advice at the end of the retune refusals

    // Prose: standard error with --json or proseToStderr, else standard output.
    void say(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    std::ostream& prose() const;
    // The style of the prose stream.
    const ui::Style& proseStyle() const;

    // Reuses, retunes or creates the capture on the radio; Session.Capture is it on success.
    MaybeError ensureCapture(const Context& ctx, const TuneOptions& opts);
    MaybeError checkRange(const std::string& input, uint64_t hz) const;
    // The running record jobs that would lose samples if the capture moved.
    std::vector<v1::Job> recordingsOn(const std::string& captureID) const;
    MaybeError refuseRetuneOverRecording(const std::string& captureID, bool retune) const;
    // Creates the channel, measures or writes its squelch; Session.Channel is it on success.
    MaybeError createChannel(const Context& ctx, const TuneOptions& opts);
    MaybeError attachAudio(const Context& ctx, const TuneOptions& opts);
    // Removes what this run made and nothing else; problems become warnings.
    void teardown(const Context& ctx);
    // The daemon's error in words that say what to do; the cause stays reachable.
    Error friendly(const Error& err, const std::string& input, uint64_t hz) const;
    MaybeError friendly(const MaybeError& err, const std::string& input, uint64_t hz) const;

    // Gain staging and the automatic squelch (GainStaging.cpp, SquelchMeasure.cpp).
    MaybeError applyGain(const Context& ctx, const TuneOptions& opts);
    MaybeError writeGain(const Context& ctx, const units::GainSetting& setting);
    Result<SquelchLevels> measureSquelch(const Context& ctx, const v1::Capture& capture, uint32_t width);
    // None when the subscription failed.
    TelemetryStream watchLevel(const Context& ctx, const std::string& captureID);

    // The tune verb (TuneCommand.cpp, LiveView.cpp).
    MaybeError bringUp(const Context& ctx, const TuneOptions& opts);
    void sayClosed() const;
    MaybeError printCreated() const;
    std::string banner(const TuneOptions& opts) const;
    std::string bannerSource(const ui::Style& style) const;
    MaybeError live(const Context& ctx, const TuneOptions& opts);

    // Sentences about other clients' changes (ChangeLines.cpp).
    BeforeValue beforeEvent(const v1::Event& event) const;
    ChangeLine changeLine(const BeforeValue& before, const v1::Event& event) const;
    std::vector<Change> channelChanges(const v1::Channel* before, const v1::Channel& now,
                                       const ui::Style& style, bool& ended) const;

private:
    // Waits for the event confirming a write of the given tag, or its rejection.
    Result<v1::Event> awaitWrite(const Context& ctx, uint64_t tag,
                                 const std::function<bool(const v1::Event&)>& confirms);
    MaybeError createCapture(const Context& ctx, const TuneOptions& opts);
    MaybeError retuneCapture(const Context& ctx, const TuneOptions& opts);
    MaybeError writeSquelch(const Context& ctx, double squelch, bool automatic);
};

// Dials the daemon and opens the mirrored session on a fresh snapshot.
Result<VerbSession> openSession(const Context& ctx, App& app);

// Closes the session's streams when the command's run ends, whichever way it ends.
struct SessionCloser {
    VerbSession& session;
    ~SessionCloser() { session.Session.Close(); }
};
// Keeps the session's snapshot current on a background thread while a stream runs, and hands
// the session back when the run ends, whichever way it ends.
class SessionFollower {
public:
    explicit SessionFollower(VerbSession& vs) : vs_(vs), drainer_(std::move(vs.Session)) {}
    SessionFollower(const SessionFollower&) = delete;
    SessionFollower& operator=(const SessionFollower&) = delete;
    ~SessionFollower() { vs_.Session = drainer_.stop(); }
    // Why the session cannot be followed: the run must fail with it.
    const MaybeError& error() const { return drainer_.error(); }

private:
    VerbSession& vs_;
    session::Drainer drainer_;
};
// Opens the session, resolves the --device selector into deviceID, sends prose to standard error and
// runs the verb; the session closes whichever way it ends.
MaybeError runJobVerb(const Context& ctx, App& app, const std::string& device, std::string& deviceID,
                      const std::function<MaybeError(VerbSession&)>& run);
// The radio for a run: the selector's, else the first free real radio.
Result<v1::DeviceDescriptor> pickDevice(const v1::GetStateResponse& state, const std::string& selector);
// The first capture on the device (any first capture for an empty id).
const v1::Capture* captureOnRadio(const v1::GetStateResponse& state, const std::string& deviceID);
// The capture holds the whole channel (edges included).
bool covers(const v1::Capture& capture, uint64_t freq, uint32_t width);
// The daemon's message without its code.
std::string daemonMessage(const Error& err);
// The device reports the flag feature held_externally as true.
bool heldExternally(const v1::DeviceDescriptor& device);
// The client error rebuilt from a rejection's detail.
Error rejectionError(const v1::ErrorDetail& detail);

} // namespace corvane::tools::cli
