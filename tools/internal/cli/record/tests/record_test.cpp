/*
 * Tests the record verb at three depths: whole command lines that must be refused or accepted, the
 * options and wording helpers called directly, and full runs against an in-process fake daemon. In
 * the direct tests and the runs, flag values go into a RecordTexts, parse checks them into a
 * RecordOptions, and that becomes either a RecordConfig or the input of runRecord. A run reads its
 * hooks, manifest and job list from the harness's fake, so a test sets those up before it calls
 * runRecord. Where a job has to end or be interrupted in mid-run, a second thread does it, because
 * runRecord blocks the test's own thread.
 */
#include "SetFakes.hpp"
#include "TestApp.hpp"
#include "VerbHarness.hpp"
#include "internal/cli/record/RecordOptions.hpp"
#include "internal/cli/record/RecordRun.hpp"
#include "internal/cli/shell/tuning/GainWrites.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

namespace corvane::tools::cli {
namespace {

using namespace std::chrono_literals;
namespace v1 = corvane::v1;
using testing::runCorv;

using corvane::tools::testing::kNowhere;

// Runs the whole command line against a socket where nobody listens, so an accepted line gets as
// far as the failed dial and exits 3. It shares its name with the function under test; the
// argument list decides which of the two a call means.
testing::Run runRecord(std::vector<std::string> args) {
    args.insert(args.begin(), "record");
    args.insert(args.end(), {"--socket", kNowhere});
    return runCorv(args);
}

// The exit status shows how far a command got: 2 means its words were refused, 3 means they passed
// and the dial failed. A check that ran after dialling would therefore turn a 2 into a 3 here.
TEST(Record, RefusalsBeforeAnythingIsDialled) {
    struct Case {
        std::vector<std::string> args;
        std::string err; // empty: accepted (then the missing daemon gives 3)
    };
    // The longest --pre and --hang follow from milliseconds held in 32 unsigned bits, at most
    // 4,294,967,295. 1193h is 4,294,800,000 ms and passes, while 1194h is 4,298,400,000 ms and is
    // refused; the message rounds the limit down to 49 whole days. LNA=loud is refused for a
    // frequency but accepted for chan_01, whose gain text is not checked.
    const std::vector<Case> cases = {
        {{"146.52", "for", "5m"}, "for is a flag and needs its dashes: corv record 146.52 --for 5m"},
        {{"146.52", "--for", "5m"}, ""}, // a flag's value is not a second target
        {{"146.52", "now", "please"},
         "record takes one frequency, preset or channel and then flags, but \"now\" and \"please\" followed "
         "it: "
         "corv record 146.52 --for 30s"},
        {{"146.52", "a", "b", "c"},
         "record takes one frequency, preset or channel and then flags, but \"a\", \"b\" and \"c\" followed "
         "it: "
         "corv record 146.52 --for 30s"},
        {{"146.52", "gate=squelch"},
         "gate=squelch is a flag and needs its dashes: corv record 146.52 --gate"},
        {{"146.52", "--gate", "vox"}, "--gate \"vox\" is not a gate; squelch is the one there is"},
        {{"146.52", "--for", "-5m"}, "--for \"-5m\" is not a duration; try 1h, 30m or 2d"},
        {{"146.52", "--pre", "1s"},
         "--pre needs --gate squelch: without a gate nothing is watching the squelch"},
        {{"146.52", "--stop-after-quiet", "1m"},
         "--stop-after-quiet needs --gate squelch: without a gate nothing is watching the squelch"},
        {{"146.52", "--pre", "1s", "--gate", "squelch"}, ""},
        {{"146.52", "--pre", "50d", "--gate", "squelch"}, "--pre 50d is too long; at most 49d"},
        {{"146.52", "--hang", "1194h", "--gate", "squelch"}, "--hang 1194h is too long; at most 49d"},
        {{"146.52", "--hang", "1193h", "--gate", "squelch"}, ""},
        {{"146.52", "--iq", "--gate", "squelch"},
         "--iq and --gate squelch do not go together: a gate needs a channel's squelch, and an IQ recording "
         "has "
         "no channel. Record audio, or record IQ continuously"},
        {{"146.52", "--iq", "--listen"},
         "--listen and --iq do not go together: an IQ recording is the signal before a demodulator, so there "
         "is "
         "nothing to play. Record audio, or listen with corv tune on another terminal"},
        {{"146.52", "--detach", "--listen"},
         "--listen and --detach do not go together: the speakers belong to this terminal and stop when it "
         "exits, "
         "while the recording runs on. Use corv tune to listen to a detached recording"},
        {{"146.52", "--iq", "--audio"},
         "--audio and --iq ask for two different recordings: audio is what record writes unless --iq says "
         "otherwise, so give one or neither"},
        {{"146.52", "--audio"}, ""},
        {{"146.52", "--iq", "--mode", "am"},
         "--iq records the radio's raw samples, so --mode has nothing to decode"},
        {{"chan_01", "--mode", "am"},
         "--mode does not apply when recording a channel: the recording uses the mode, bandwidth and squelch "
         "you "
         "are listening with"},
        {{"chan_01", "--squelch", "-40"},
         "--squelch does not apply when recording a channel: the recording uses the mode, bandwidth and "
         "squelch "
         "you are listening with"},
        {{"chan_01", "--gain", "LNA=loud"}, ""},
        {{},
         "record needs a frequency or preset: corv record 146.52, corv record noaa; check with: corv help "
         "presets"},
        {{"146.52", "--mode", "zz"}, "--mode"},
        {{"146.52", "--bw", "wide"}, "(examples: 12.5, 12.5k, 200k, 12500)"},
        {{"146.52", "--squelch", "loud"}, "(examples: -40, -40dB, off, auto)"},
        {{"146.52", "--squelch", "off", "--gate", "squelch"},
         "--squelch off and --gate squelch contradict each other: a gate needs a squelch to watch"},
        {{"146.52", "--squelch", "0"},
         "--squelch 0 cannot be sent: the daemon reads 0 dBFS as no level; give a level below 0, auto or "
         "off"},
        {{"146.52", "--squelch", "-0dB"},
         "--squelch 0 cannot be sent: the daemon reads 0 dBFS as no level; give a level below 0, auto or "
         "off"},
        {{"146.52", "--gain", "LNA=loud"}, "--gain"},
        {{"146.52", "--squelch", "auto", "--gate", "squelch", "--bandwidth", "25"}, ""},
    };
    for (const auto& c : cases) {
        const auto r = runRecord(c.args);
        // Every row shares the assertions below, so the rebuilt command line is what tells a
        // reader which row failed.
        std::string line;
        for (const auto& a : c.args) {
            line += a + " ";
        }
        // An accepted row has no refusal text to look for, so it ends here. Its status must be
        // exactly 3, which also catches a line refused by mistake.
        if (c.err.empty()) {
            EXPECT_EQ(r.status, 3) << line << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 2) << line << r.err;
        // The expected text may be just a part of the error, so rows such as "--mode" pin the flag
        // that is named and leave the rest of the wording free.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << line << "\n" << r.err;
    }
}

// Parses a target that must be accepted. The set callback runs before parse because gain and iq
// are fields of the options themselves, not texts, and parse has to see them together with the
// rest. The check is EXPECT and not ASSERT because a fatal assertion cannot be used in a function
// that returns a value.
RecordOptions parsed(const std::string& target, RecordTexts t,
                     const std::function<void(RecordOptions&)>& set = {}) {
    RecordOptions o;
    if (set) {
        set(o);
    }
    const MaybeError e = o.parse(target, t);
    EXPECT_FALSE(e) << target << ": " << (e ? e->message() : "");
    return o;
}

// Follows each flag's text to the field sent to the daemon. 146.52 is read as MHz and 25 as kHz,
// and 1.5d becomes 1.5 × 86,400,000 = 129,600,000 ms.
TEST(Record, ConfigFromTheChecks) {
    RecordTexts t;
    t.forText = "1.5d";
    t.gate = "squelch";
    t.pre = "250ms";
    t.hang = "1.9999s";
    t.part = "60s";
    t.bw = "25";
    t.squelch = "-40";
    const RecordOptions o = parsed("146.52", t, [](RecordOptions& o) { o.gain = "LNA=auto,VGA=20"; });
    const v1::RecordConfig c = o.config();
    EXPECT_EQ(c.frequency_hz(), 146'520'000u);
    EXPECT_EQ(c.mode(), v1::NFM);
    EXPECT_EQ(c.duration_ms(), 129'600'000);
    EXPECT_EQ(c.gate(), v1::SQUELCH);
    EXPECT_EQ(c.pre_roll_ms(), 250u);
    EXPECT_EQ(c.hang_ms(), 1999u) << "whole milliseconds, truncated";
    EXPECT_EQ(c.part_ms(), 60'000);
    EXPECT_EQ(c.bandwidth_hz(), 25'000u);
    EXPECT_EQ(c.squelch_dbfs(), -40);
    // Gains given by element go into the repeated field in the order written, and the single gain
    // field must stay unset. LNA=auto sets the auto flag, while VGA=20 carries its number of dB.
    EXPECT_FALSE(c.has_gain());
    ASSERT_EQ(c.gains_size(), 2);
    EXPECT_EQ(c.gains(0).element(), "LNA");
    EXPECT_TRUE(c.gains(0).auto_());
    EXPECT_EQ(c.gains(1).db(), 20);
    EXPECT_EQ(c.start_at_ns(), 0);

    // One number carries three meanings: off is sent as NaN, auto as 0, and a level as itself.
    // That is why the refusal table turns away a typed --squelch 0, which would otherwise arrive
    // as auto. NaN is unequal even to itself, so the check needs isnan.
    RecordTexts off;
    off.squelch = "off";
    EXPECT_TRUE(std::isnan(parsed("146.52", off).config().squelch_dbfs()));
    RecordTexts autoSq;
    autoSq.squelch = "auto";
    EXPECT_EQ(parsed("146.52", autoSq).config().squelch_dbfs(), 0);
    EXPECT_EQ(parsed("146.52", {}).config().gate(), v1::NONE);

    // Mode by band: a plan band without a mode gives a sideband, no band NFM.
    EXPECT_EQ(parsed("14.2", {}).mode, v1::USB);
    // 7.1 MHz and 14.2 MHz lie on either side of 10 MHz, below which amateurs by custom use the
    // lower sideband and above which the upper. The pair shows that the frequency picks the side.
    EXPECT_EQ(parsed("7.1", {}).mode, v1::LSB);
    // The target is in MHz, so this is 30 GHz, a frequency that falls in no band of the plan.
    EXPECT_EQ(parsed("30000", {}).mode, v1::NFM);
    RecordTexts am;
    // 146.52 gives NFM when no mode is named, as checked above, so AM here proves that a given
    // mode wins over the band's.
    am.mode = "am";
    EXPECT_EQ(parsed("146.52", am).mode, v1::AM);
    // iq overrides the mode in the config, even though the band would have chosen NFM.
    EXPECT_EQ(parsed("146.52", {}, [](RecordOptions& o) { o.iq = true; }).config().mode(), v1::RAW_IQ);

    // A channel already has its own tuning, so the config carries its id and leaves the mode
    // unspecified. The gain text would be refused for a frequency, but here it is neither checked
    // nor sent, hence zero gains.
    const RecordOptions ch = parsed("chan_01", {}, [](RecordOptions& o) { o.gain = "LNA=loud"; });
    EXPECT_EQ(ch.config().channel_id(), "chan_01");
    EXPECT_EQ(ch.config().mode(), v1::DEMOD_MODE_UNSPECIFIED);
    EXPECT_EQ(ch.config().gains_size(), 0);
    // Empty text means no gain writes at all, whereas a bare number gives one write whose element
    // name is empty.
    EXPECT_EQ(gainWrites("").size(), 0u);
    ASSERT_EQ(gainWrites("30").size(), 1u);
    EXPECT_EQ(gainWrites("30")[0].element(), "");
    EXPECT_EQ(quoteWords({"one"}), "\"one\"");
    // A quote inside a word is escaped, so the reader can still see where each quoted word ends.
    EXPECT_EQ(quoteWords({"a\"b", "c"}), "\"a\\\"b\" and \"c\"");
}

// The manifest's frequency differs from the 146.52 MHz in the options of the banner test, so the
// printed text reveals which of the two was used.
RecordingManifest audioManifest() {
    RecordingManifest m;
    m.Kind = "audio";
    m.FrequencyHz = 446'162'500;
    m.Mode = "NFM";
    m.SampleRate = 22'050;
    m.Device = RecordingDevice{"rtlsdr", "RTL2838UHIDIR", "00000001"};
    m.Gains = {{"LNA", 29.7}};
    m.SquelchDBFS = -42.4;
    m.Gate = RecordingGate{"squelch", 300, 2000};
    return m;
}

// The banner's helpers take the manifest when there is one and fall back to the options when it is
// null. Frequencies keep at least three decimals and show more when they need them: 146.520 but
// 446.1625.
TEST(Record, BannerPieces) {
    RecordOptions o;
    o.freqHz = 146'520'000;
    o.mode = v1::NFM;
    EXPECT_EQ(recordWhat(nullptr, o), "146.520 MHz (NFM, 2 m amateur)");
    const RecordingManifest m = audioManifest();
    EXPECT_EQ(recordWhat(&m, o), "446.1625 MHz (NFM, 70 cm amateur)");
    // When a channel is recorded, the options hold no frequency. The manifest must supply it, and
    // the channel's id is added after it.
    o.channelID = "chan_9";
    o.freqHz = 0;
    EXPECT_EQ(recordWhat(&m, o), "446.1625 MHz chan_9 (NFM, 70 cm amateur)");
    EXPECT_EQ(recordFormat(&m, o), "audio WAV, 22.05 kHz mono");
    RecordingManifest iq = m;
    iq.Kind = "iq";
    iq.SampleRate = 960'000;
    EXPECT_EQ(recordFormat(&iq, o), "raw samples, cf32 at 0.960 MSPS");
    // Without a manifest the sample rate is not known yet, so the format is named without one.
    EXPECT_EQ(recordFormat(nullptr, o), "audio WAV");
    o.iq = true;
    EXPECT_EQ(recordFormat(nullptr, o), "raw samples, cf32");
    // The three checks add one limit at a time to the same options. With nothing set the recording
    // runs until cancelled, a quiet limit replaces that, and a fixed length wins when both are
    // set.
    EXPECT_EQ(recordUntil(o), "cancelled");
    o.quiet = 10min;
    EXPECT_EQ(recordUntil(o), "10 min with nothing on the air");
    o.forDur = 5s;
    EXPECT_EQ(recordUntil(o), "5 s have passed");
    // The second argument is the default, used when the first is zero. Parts of a millisecond are
    // dropped and not rounded, so 1999 µs prints as 1 ms.
    EXPECT_EQ(recordSpan(0s, 500ms), "500 ms");
    EXPECT_EQ(recordSpan(90s, 500ms), "1 min 30 s");
    EXPECT_EQ(recordSpan(1999us, 5s), "1 ms");

    // The two devices share a serial and differ in driver, so a match on the serial alone could
    // pick the wrong one. Their gain elements have different names, which shows whose list came
    // back.
    v1::DeviceDescriptor other, same, bySerialOnly;
    other.set_driver("hackrf");
    other.set_serial("00000001");
    other.add_gain_elements()->set_name("AMP");
    same.set_driver("rtlsdr");
    same.set_serial("00000001");
    same.set_model("something else"); // the serial decides when there is one
    auto* lna = same.add_gain_elements();
    lna->set_name("LNA");
    lna->set_min_db(0);
    lna->set_max_db(49.6);
    DeviceList devices;
    *devices.Add() = other;
    *devices.Add() = same;
    EXPECT_EQ(manifestGainElements(devices, m).size(), 1);
    EXPECT_EQ(manifestGainElements(devices, m)[0].name(), "LNA");
    RecordingManifest noSerial = m;
    // With the serial gone the driver still matches, but "something else" is not the manifest's
    // model, so no device is found.
    noSerial.Device->Serial = "";
    EXPECT_EQ(manifestGainElements(devices, noSerial).size(), 0)
        << "without a serial the model must match too";
    // A default manifest names no device, and the lookup must answer with an empty list.
    EXPECT_EQ(manifestGainElements(devices, RecordingManifest()).size(), 0);
    // With a single gain element the gain is printed without the element's name.
    EXPECT_EQ(recordRadio(m, manifestGainElements(devices, m)), "RTL2838UHIDIR, gain 29.7 dB");
    RecordingManifest noGains = m;
    // With no gains and no elements the result is empty, although the manifest still holds the
    // model.
    noGains.Gains.clear();
    EXPECT_EQ(recordRadio(noGains, {}), "");
}

// A session on the in-process fake, with one recording's directory it can point at.
struct RecordHarness : tools::testing::VerbHarness {
    // Adds a channel owned by a job to the state that the session starts with. The --listen tests
    // expect the sink to be attached to this channel, and resolveChannel must find it by its id.
    // Its frequency is the one that options() asks for.
    RecordHarness()
        : VerbHarness([](v1::GetStateResponse& s) {
              auto* ch = s.add_channels();
              ch->set_channel_id("chan_job");
              ch->set_required_hz(446'162'500);
              ch->mutable_owner()->set_kind("job");
              ch->set_state(v1::CHANNEL_ACTIVE);
          }) {}
    // Writes the manifest and then points the fake at its directory. The unnamed stream closes at
    // the end of its statement, so the file is complete before anyone can be sent to it. The model
    // contains an escape character, written as a JSON escape in a raw string, so that it comes to
    // life only when the manifest is parsed.
    void writeManifest() {
        std::ofstream(fake.dir() + "/recording.json")
            << R"({"job_id":"job_101","kind":"audio","frequency_hz":446162500,"mode":"NFM","sample_rate":22050,)"
            << R"("device":{"driver":"file","model":"demo \u001b[2J","serial":""},"parts":[]})";
        fake.recordingDir(fake.dir());
    }
    // Knows just the four flags tested below and skips other words without complaint, so a new
    // flag needs a branch here before a test can use it. --gate and --for read the next element
    // unchecked and must be followed by their value. The booleans are set before parse, which
    // judges flags in combination.
    RecordOptions options(std::vector<std::string> flags = {}) {
        RecordOptions o;
        RecordTexts t;
        for (size_t i = 0; i < flags.size(); ++i) {
            if (flags[i] == "--detach") {
                o.detach = true;
            } else if (flags[i] == "--listen") {
                o.listen = true;
            } else if (flags[i] == "--gate") {
                t.gate = flags[++i];
            } else if (flags[i] == "--for") {
                t.forText = flags[++i];
            }
        }
        EXPECT_FALSE(o.parse("446.1625", t));
        return o;
    }
    // The job ends this way after the delay, as the daemon's event.
    std::jthread endJob(std::chrono::milliseconds after, v1::JobState state, std::string detail) {
        // The caller must keep the returned thread in a variable: a discarded jthread joins at
        // once, and the test would wait out the delay before it started the run. The thread uses
        // the harness through this, so it has to be declared after the harness in order to be
        // joined before the harness goes away.
        return std::jthread([this, after, state, detail] {
            std::this_thread::sleep_for(after);
            // Works on the jobs that exist when the delay is over. If the delay ended before the
            // run had started its job, there would be nothing to finish and the run would go on
            // waiting.
            for (v1::Job j : fake.jobs()) {
                j.set_state(state);
                j.set_status_detail(detail);
                fake.job(j);
            }
        });
    }
};

// Standard output carries the id and the URI and nothing else, so a script can read them, while
// the banner and the hint go to standard error. The absent CancelJob call shows that the job
// really was left running.
TEST(RecordRun, DetachPrintsTheIdAndUriAndLeavesItRunning) {
    RecordHarness h;
    h.writeManifest();
    VerbSession& vs = h.begin();
    ASSERT_FALSE(runRecord(h.ctx, vs, h.options({"--detach"})));
    EXPECT_EQ(h.out.str(), "job_101\ncorv://recordings/job_101\n");
    EXPECT_NE(h.err.str().find("Left running; corv jobs cancel 1 stops it\n"), std::string::npos)
        << h.err.str();
    EXPECT_NE(h.err.str().find("Recording 446.1625 MHz (NFM, 70 cm amateur)"), std::string::npos)
        << h.err.str();
    EXPECT_EQ(h.err.str().find("Ctrl-C stops"), std::string::npos);
    EXPECT_EQ(h.err.str().find('\x1b'), std::string::npos) << "the manifest's model is outside text";
    EXPECT_EQ(h.fake.count("CancelJob job_101"), 0u);
    ASSERT_EQ(h.fake.jobStarts().size(), 1u);
    EXPECT_EQ(h.fake.jobStarts()[0].record().frequency_hz(), 446'162'500u);
}

TEST(RecordRun, DetachWithJsonPrintsOnlyTheJob) {
    RecordHarness h;
    h.app.JSON = true;
    // Takes the result URIs out of the started job, so the JSON form has to manage without one.
    // Returning nullopt lets the call succeed with the job as the hook changed it.
    h.fake.onStartJob = [](grpc::ServerContext*, const v1::StartJobRequest&,
                           v1::Job& j) -> std::optional<grpc::Status> {
        j.clear_result_uris();
        return std::nullopt;
    };
    VerbSession& vs = h.begin();
    ASSERT_FALSE(runRecord(h.ctx, vs, h.options({"--detach"})));
    const std::string out = h.out.str();
    // One newline means one JSON object and no separate id or URI lines.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("\"jobId\":\"job_101\""), std::string::npos) << out;
}

TEST(RecordRun, UriWithoutARecordingsEntryIsMadeFromTheId) {
    v1::Job j;
    j.set_job_id("job_7");
    j.add_result_uris("corv://other/x");
    EXPECT_EQ(recordingURI(j), "corv://recordings/job_7");
    j.add_result_uris("corv://recordings/job_7/2");
    EXPECT_EQ(recordingURI(j), "corv://recordings/job_7/2");
}

TEST(RecordRun, FollowsToTheEndAndSaysHowItEnded) {
    RecordHarness h;
    h.writeManifest();
    VerbSession& vs = h.begin();
    // The job ends after 300 ms although five seconds were asked for, so the run must be following
    // the daemon's report and not a clock of its own.
    auto ender = h.endJob(300ms, v1::COMPLETED, "recorded 5 s in 1 part, 220 KB");
    ASSERT_FALSE(runRecord(h.ctx, vs, h.options({"--for", "5s"})));
    EXPECT_EQ(h.out.str(), "corv://recordings/job_101\n");
    const std::string err = h.err.str();
    EXPECT_NE(err.find("Until     5 s have passed"), std::string::npos) << err;
    // The closing line is the daemon's own detail with its first letter raised, followed by a
    // suggested next command.
    EXPECT_NE(err.find("Recorded 5 s in 1 part, 220 KB\nNext: corv recordings show job_101\n"),
              std::string::npos)
        << err;
}

// A gated recording that heard nothing is still a success, so runRecord returns no error. Standard
// output stays empty, and a script is not handed a URI with nothing behind it.
TEST(RecordRun, NothingHeardPrintsNoUri) {
    RecordHarness h;
    VerbSession& vs = h.begin();
    auto ender = h.endJob(200ms, v1::COMPLETED, "nothing was heard");
    ASSERT_FALSE(runRecord(h.ctx, vs, h.options({"--gate", "squelch"})));
    EXPECT_EQ(h.out.str(), "");
    EXPECT_NE(h.err.str().find("Recorded nothing: the squelch never opened.\n"), std::string::npos)
        << h.err.str();
}

TEST(RecordRun, FailureBeforeTheManifestEndsAtOnceWithoutABanner) {
    RecordHarness h;
    // The poll reports the failure while no manifest has been written. The run must not go on
    // waiting for the manifest to fill its banner.
    h.fake.onGetJob = [](grpc::ServerContext*, v1::Job& j) -> std::optional<grpc::Status> {
        j.set_state(v1::FAILED);
        j.set_status_detail("the radio went away");
        j.mutable_error()->set_code("DEVICE_IO");
        return std::nullopt;
    };
    VerbSession& vs = h.begin();
    const MaybeError e = runRecord(h.ctx, vs, h.options());
    ASSERT_TRUE(e);
    // The exit record is checked for null first because the next line dereferences it.
    ASSERT_NE(findExit(*e), nullptr);
    EXPECT_EQ(findExit(*e)->code, 1);
    EXPECT_EQ(e->message(), "the radio went away [DEVICE_IO]");
    EXPECT_EQ(h.err.str().find("Recording"), std::string::npos) << h.err.str();
}

TEST(RecordRun, InterruptCancelsAndLeavesTheRecordingComplete) {
    RecordHarness h;
    h.writeManifest();
    VerbSession& vs = h.begin();
    // The stop comes from another thread after 400 ms, when the run is already following the job.
    // No endJob is used, so it is the cancel that has to bring the run to its end.
    std::jthread interrupt([&h] {
        std::this_thread::sleep_for(400ms);
        h.stop.request_stop();
    });
    // An interrupt is a normal way to finish a recording, so it gives no error, and the URI is
    // still printed below.
    ASSERT_FALSE(runRecord(h.ctx, vs, h.options()));
    EXPECT_EQ(h.fake.count("CancelJob job_101"), 1u);
    EXPECT_EQ(h.out.str(), "corv://recordings/job_101\n");
    EXPECT_NE(h.err.str().find("Stopped; the recording is complete\n"), std::string::npos) << h.err.str();
}

TEST(RecordRun, InterruptDuringTheStartStillCancelsTheJob) {
    RecordHarness h;
    // The stop is requested before StartJob has answered. The run learns the job's id from a reply
    // that arrives when it has already been told to stop, and it must still use that id to cancel.
    h.fake.onStartJob = [&h](grpc::ServerContext*, const v1::StartJobRequest&,
                             v1::Job&) -> std::optional<grpc::Status> {
        h.stop.request_stop(); // Ctrl-C while the daemon is making the job
        return std::nullopt;
    };
    VerbSession& vs = h.begin();
    ASSERT_FALSE(runRecord(h.ctx, vs, h.options()));
    EXPECT_EQ(h.fake.count("CancelJob job_101"), 1u) << "a job the daemon made must not be left recording";
    // Once stopped, the run goes straight to the cancel and does not ask where the recording lies.
    EXPECT_EQ(h.fake.count("ResolveLocalPath"), 0u);
    EXPECT_NE(h.err.str().find("Stopped; the recording is complete"), std::string::npos) << h.err.str();
    EXPECT_EQ(h.out.str(), "corv://recordings/job_101\n");
}

TEST(RecordRun, ListenWithoutSpeakersWarnsAndRecords) {
    RecordHarness h;
    // The refusal must cost the user the sound and not the recording. The hook also checks that
    // the sink is meant for the job's own channel, which the run has to find in the session's
    // state.
    h.fake.onAttachSink = [](grpc::ServerContext* ctx,
                             const v1::AttachSinkRequest& req) -> std::optional<grpc::Status> {
        EXPECT_EQ(req.channel_id(), "chan_job");
        return tools::testing::daemonRefusal(ctx, "PLATFORM_UNSUPPORTED", "no audio here");
    };
    VerbSession& vs = h.begin();
    auto ender = h.endJob(300ms, v1::COMPLETED, "recorded 1 s in 1 part, 44 KB");
    ASSERT_FALSE(runRecord(h.ctx, vs, h.options({"--listen"})));
    EXPECT_NE(h.err.str().find("system audio is not available on the daemon's host; recording without it\n"),
              std::string::npos)
        << h.err.str();
    // The banner's audio line would claim that something is playing, so it must be missing after
    // the refusal.
    EXPECT_EQ(h.err.str().find("Audio    "), std::string::npos);
    EXPECT_EQ(h.out.str(), "corv://recordings/job_101\n");
}

TEST(RecordRun, ListenPlaysWhileRecordingAndDetachesAfter) {
    RecordHarness h;
    VerbSession& vs = h.begin();
    auto ender = h.endJob(300ms, v1::COMPLETED, "recorded 1 s in 1 part, 44 KB");
    ASSERT_FALSE(runRecord(h.ctx, vs, h.options({"--listen"})));
    EXPECT_NE(h.err.str().find("Audio     playing through the daemon's speakers while it records"),
              std::string::npos)
        << h.err.str();
    // The id after snk_ is chosen by the fake, so calls are matched by their beginning. The count
    // must be exactly one: the sink is released when the job ends, and not twice.
    const auto calls = h.fake.calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("DetachSink snk_", 0) == 0; }),
              1);
}

TEST(RecordRun, JsonPrintsEachChangeButNotARepeatedPoll) {
    RecordHarness h;
    h.app.JSON = true;
    int polls = 0;
    // Each poll answers with the same detail. The first differs from the started job and is
    // printed, and the later ones bring nothing new. The counter is captured by reference and so
    // must outlive the run.
    h.fake.onGetJob = [&polls](grpc::ServerContext*, v1::Job& j) -> std::optional<grpc::Status> {
        ++polls;
        j.set_status_detail("recorded 1 s in 1 part, 44 KB");
        return std::nullopt;
    };
    VerbSession& vs = h.begin();
    // The long delay leaves time for at least two polls before the job ends, since with a single
    // poll the test could not show that a repeat is left out.
    auto ender = h.endJob(5000ms, v1::COMPLETED, "recorded 5 s in 1 part, 220 KB");
    ASSERT_FALSE(runRecord(h.ctx, vs, h.options()));
    const std::string out = h.out.str();
    EXPECT_GE(polls, 2);
    // The start, the first poll's new detail, then the final event; the second poll repeats.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;
    EXPECT_NE(out.find("COMPLETED"), std::string::npos);
}

TEST(RecordRun, RefusalsInTheRecordsWords) {
    RecordHarness h;
    VerbSession& vs = h.begin();
    RecordOptions o = h.options();
    struct Case {
        std::string code, message, want;
    };
    // An empty message makes the command supply its own sentence, while a message from the daemon
    // is kept and the advice added after it. The advice repeats the target as typed, so the user
    // can copy the command.
    const std::vector<Case> cases = {
        {"DEVICE_BUSY", "",
         "the radio is busy. corv record 446.1625 --take-over records anyway, and hands the "
         "radio back afterwards"},
        {"DEVICE_BUSY", "held by the app",
         "held by the app. corv record 446.1625 --take-over records anyway"},
        {"NO_DEVICE", "",
         "no radio here can hear that. corv devices lists what is here and what it can tune"},
        {"FREQ_OUT_OF_RANGE", "too high", "too high. corv devices lists"},
        {"FAILED_PRECONDITION", "", "the recording cannot start"},
        {"CHANNEL_NOT_FOUND", "no channel chan_x", "no channel chan_x"},
    };
    for (const auto& c : cases) {
        // The hook is replaced for each row and refers to that row, which stays alive until its
        // run has returned. A refused start leaves the session and the options fit for the next
        // row.
        h.fake.onStartJob = [&c](grpc::ServerContext* ctx, const v1::StartJobRequest&,
                                 v1::Job&) -> std::optional<grpc::Status> {
            return tools::testing::daemonRefusal(ctx, c.code, c.message);
        };
        const MaybeError e = runRecord(h.ctx, vs, o);
        ASSERT_TRUE(e) << c.code;
        EXPECT_NE(e->message().find(c.want), std::string::npos) << c.code << ": " << e->message();
        // The sentence is reworded, but the daemon's code must survive, so that callers can still
        // tell the refusals apart.
        EXPECT_EQ(Code(*e), c.code);
    }
}

TEST(RecordRun, ClosingWords) {
    RecordHarness h;
    VerbSession& vs = h.begin();
    v1::Job j;
    j.set_state(v1::COMPLETED);
    // Without a detail the job's state supplies the word. The last argument chooses the suggested
    // command: recordings show when false, play when true.
    EXPECT_EQ(recordClosing(vs, j, "job_1", false), "Completed\nNext: corv recordings show job_1");
    j.set_status_detail("stopped; the recording is complete");
    EXPECT_EQ(recordClosing(vs, j, "job_1", true),
              "Stopped; the recording is complete\nNext: corv play job_1");
}

TEST(RecordRun, UnknownChannelIsRefused) {
    RecordHarness h;
    VerbSession& vs = h.begin();
    RecordOptions o;
    // Parsing knows nothing of the open channels, so it accepts any well-formed id. The channel is
    // looked for later, in resolveChannel, which needs the session's state.
    ASSERT_FALSE(o.parse("chan_nosuch", {}));
    const MaybeError e = o.resolveChannel(vs);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "no channel called chan_nosuch; corv state lists the ones open");
    RecordOptions known;
    ASSERT_FALSE(known.parse("chan_job", {}));
    EXPECT_FALSE(known.resolveChannel(vs));
}

} // namespace
} // namespace corvane::tools::cli
