/*
 * Exercises a verb session end to end against a fake daemon: picking a radio, getting a capture,
 * adding a channel, then gain, audio, event lines and teardown. Each session test seeds the
 * daemon's starting state through a lambda, calls open, and then works on the session it returns.
 * The order matters: ensureCapture has to succeed before createChannel, because the channel sits
 * on Session.Capture, and createdCapture decides what teardown may destroy. Results are judged by
 * the writes and calls the fake recorded and by the exact user-facing text. Hooks such as onWrite
 * and onCreateCapture replace the fake's normal answers to force refusals.
 */
#include "VerbHarness.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"
#include "internal/cli/tune/TuneCommand.hpp"
#include "pkg/corvane/tests/support/TuneFakes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <thread>

namespace cli = corvane::tools::cli;
namespace ct = corvane::tools;
namespace tt = corvane::tools::testing;
namespace v1 = corvane::v1;

namespace {

// Together these give a capture that covers 98.8 to 101.2 MHz, half the sample rate on either side
// of the center. Frequencies in the tests count as inside or outside that span.
constexpr uint64_t kCenter = 100'000'000;
constexpr uint64_t kRate = 2'400'000;

// Builds an available radio with a single tuning range, 24 MHz to 1.766 GHz, and no gain elements.
// The range tests depend on 7.04 GHz lying above that maximum, and the gain test depends on having
// to add its own stage.
v1::DeviceDescriptor radio(const std::string& id, const std::string& driver = "rtlsdr") {
    v1::DeviceDescriptor d;
    d.set_device_id(id);
    d.set_driver(driver);
    d.set_model("RTL2838");
    d.set_state(v1::AVAILABLE);
    auto* r = d.add_tuning_ranges();
    r->set_min_hz(24'000'000);
    r->set_max_hz(1'766'000'000);
    return d;
}

// Builds an active capture already tied to a device. With the center moved to 146 MHz it covers
// 144.8 to 147.2 MHz, so tests that tune to 146.52 MHz can reuse it without a retune.
v1::Capture capture(const std::string& id, const std::string& device, uint64_t center = kCenter) {
    v1::Capture c;
    c.set_capture_id(id);
    c.set_device_id(device);
    c.set_center_hz(center);
    c.set_sample_rate(kRate);
    c.set_state(v1::CAPTURE_ACTIVE);
    return c;
}

// The squelch is NaN, which is how a channel says its squelch is off; zero would be a real level
// in dB.
v1::Channel channel(const std::string& id, const std::string& cap, v1::ChannelState st = v1::CHANNEL_ACTIVE) {
    v1::Channel c;
    c.set_channel_id(id);
    c.set_capture_id(cap);
    c.set_bandwidth_hz(12'500);
    c.set_mode(v1::NFM);
    c.set_state(st);
    c.set_squelch_db(std::nan(""));
    return c;
}

// The input field normally holds what the user typed, but here it is the frequency in plain hertz.
// A test whose expected text depends on the typed form has to overwrite it.
cli::TuneOptions options(uint64_t freq) {
    cli::TuneOptions o;
    o.freq = freq;
    o.input = std::to_string(freq);
    o.bw = 12'500;
    return o;
}

// A verb session on the fake with captured streams.
struct Harness : tt::VerbHarness {
    using VerbHarness::VerbHarness;
    // Starts the session and chooses its device from the state the daemon reported, so begin has
    // to run before pickDevice can see any radios. A failed pick is not reported here: device
    // simply stays unset, and the test finds out from its next call.
    cli::VerbSession& open(const std::string& selector = "") {
        begin();
        auto d = cli::pickDevice(vs->Session.State, selector);
        if (d.ok()) {
            vs->device = *d;
        }
        return *vs;
    }
};

// Packs n copies of one level as raw 4-byte floats, so 2048 bins become 8192 bytes. The bytes are
// copied with memcpy because a string's buffer is not an array of floats.
std::string f32Row(size_t n, float level) {
    std::string out(n * 4, '\0');
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(out.data() + i * 4, &level, 4);
    }
    return out;
}

} // namespace

// Devices join the same state one by one, each preferred over those before it apart from the
// disconnected one. The expected default therefore moves from the file source to the held radio
// and then to the free one.
TEST(PickDevice, ChoosesByOrderHeldAndKind) {
    v1::GetStateResponse st;
    auto none = cli::pickDevice(st, "");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message(), "no radio found. Check, in order:\n"
                                      "  1. the SDR is plugged in (try another USB port or cable)\n"
                                      "  2. rtl_test sees it (or the vendor's own test tool)\n"
                                      "  3. nothing else has it open (SDR apps, another daemon)\n"
                                      "  4. corv daemon logs, for driver errors");
    *st.add_devices() = radio("dev_file", "file");
    auto gone = radio("dev_gone");
    // A disconnected radio must lose even to a file source when no selector is given, yet the last
    // checks show that naming it by id still returns it.
    gone.set_state(v1::DISCONNECTED);
    *st.add_devices() = gone;
    EXPECT_EQ(cli::pickDevice(st, "")->device_id(), "dev_file");
    auto held = radio("dev_held");
    (*held.mutable_features())["held_externally"].set_flag(true);
    *st.add_devices() = held;
    // A radio held by another program still ranks above a file source. The user then gets an error
    // that explains the holder instead of silently listening to a recording.
    EXPECT_EQ(cli::pickDevice(st, "")->device_id(), "dev_held");
    *st.add_devices() = radio("dev_free");
    EXPECT_EQ(cli::pickDevice(st, "")->device_id(), "dev_free");
    EXPECT_EQ(cli::pickDevice(st, "dev_gone")->device_id(), "dev_gone");
    EXPECT_FALSE(cli::pickDevice(st, "dev_nosuch").ok());
}

TEST(EnsureCapture, ReusesAtTheExactCoverageEdge) {
    Harness h([](v1::GetStateResponse& s) {
        *s.add_devices() = radio("dev_1");
        *s.add_captures() = capture("cap_1", "dev_1");
    });
    auto& vs = h.open();
    // Works out to 100,000,000 - 1,200,000 + 6,250 = 98,806,250 Hz. The lower side of a 12.5 kHz
    // channel there lands on 98,800,000 Hz, exactly the capture's own lower edge, so the
    // comparison has to be inclusive.
    const uint64_t edge = kCenter - kRate / 2 + 12'500 / 2; // F - W/2 == C - R/2
    ASSERT_FALSE(vs.ensureCapture(h.ctx, options(edge)));
    EXPECT_EQ(vs.Session.Capture->capture_id(), "cap_1");
    EXPECT_FALSE(vs.createdCapture);
    // Reuse has to be free of side effects: no parameter write reaches the daemon and nothing is
    // printed.
    EXPECT_TRUE(h.fake.writes().empty());
    EXPECT_EQ(h.err.str(), "");

    // One hertz further out needs a retune, which the fake confirms.
    ASSERT_FALSE(vs.ensureCapture(h.ctx, options(edge - 1)));
    ASSERT_EQ(h.fake.writes().size(), 1u);
    // The retune puts the center on the requested frequency itself, 98,806,249 Hz, not on the
    // nearest center that would just cover it.
    EXPECT_EQ(h.fake.writes()[0].center_hz(), edge - 1);
    EXPECT_EQ(h.fake.writes()[0].tag(), 1u);
    EXPECT_EQ(vs.Session.Capture->center_hz(), edge - 1);
    EXPECT_NE(h.err.str().find("retuning capture cap_1 from 100.000 MHz to "), std::string::npos);
}

TEST(EnsureCapture, RetuneRefusals) {
    // Each case is a set of channels on the capture, whether a raw recording is running, whether
    // --retune was given, and the refusal expected. The wording must follow the count, \"it\" for
    // one channel and \"them\" for two. A channel that is already out of capture hears nothing, so
    // it does not block the move.
    struct Case {
        std::vector<v1::ChannelState> channels;
        bool rawRecording;
        bool retune;
        std::string want; // empty: the retune goes ahead
    } cases[] = {
        {{v1::CHANNEL_ACTIVE},
         false,
         false,
         "the radio is on 100.000 MHz with 1 channel listening; retuning to 146.520 MHz would silence it. "
         "Add "
         "--retune to move it anyway, or free it with: corv stop --all"},
        {{v1::CHANNEL_ACTIVE, v1::CHANNEL_ACTIVE},
         false,
         false,
         "the radio is on 100.000 MHz with 2 channels listening; retuning to 146.520 MHz would silence them. "
         "Add "
         "--retune to move it anyway, or free them with: corv stop --all"},
        {{v1::OUT_OF_CAPTURE}, false, false, ""},
        {{},
         true,
         false,
         "1 job is recording on this radio (job_1); retuning would leave a gap in it. Add --retune to move "
         "it "
         "anyway (the recording logs the gap), or stop it with: corv jobs cancel job_1"},
        {{v1::CHANNEL_ACTIVE}, true, true, ""},
    };
    for (const auto& c : cases) {
        // A new harness per case starts the write log empty, so the expected count of one or zero
        // belongs to this case alone.
        Harness h([&](v1::GetStateResponse& s) {
            *s.add_devices() = radio("dev_1");
            *s.add_captures() = capture("cap_1", "dev_1");
            int n = 0;
            for (auto st : c.channels) {
                *s.add_channels() = channel("chn_" + std::to_string(++n), "cap_1", st);
            }
            // The job records raw IQ, and no channel stands for it in the state. The refusal must
            // therefore come from looking at the jobs as well as the channels.
            if (c.rawRecording) {
                auto* job = s.add_jobs();
                job->set_job_id("job_1");
                job->set_state(v1::RUNNING);
                job->mutable_record()->set_mode(v1::RAW_IQ);
                job->mutable_record()->set_frequency_hz(kCenter + 500'000);
            }
        });
        auto& vs = h.open();
        auto opts = options(146'520'000);
        opts.retune = c.retune;
        const ct::MaybeError e = vs.ensureCapture(h.ctx, opts);
        if (c.want.empty()) {
            EXPECT_FALSE(e) << e->message();
            EXPECT_EQ(h.fake.writes().size(), 1u);
        } else {
            ASSERT_TRUE(e);
            EXPECT_EQ(e->message(), c.want);
            // A refusal must be decided before anything is sent, because a write that reached the
            // daemon could already have silenced the listeners.
            EXPECT_TRUE(h.fake.writes().empty());
        }
    }
}

TEST(EnsureCapture, RejectedAndUnconfirmedRetunes) {
    Harness h([](v1::GetStateResponse& s) {
        *s.add_devices() = radio("dev_1");
        *s.add_captures() = capture("cap_1", "dev_1");
    });
    auto& vs = h.open();
    // The rejection carries its own wording, which differs from the text expected from the first
    // call. That makes it visible whether the local range check or the daemon answered.
    h.fake.onWrite = [](const v1::ParamWrite&) {
        return tt::WriteAnswer{tt::WriteAnswer::Reject, "FREQ_OUT_OF_RANGE", "7040000000 Hz is outside"};
    };
    auto opts = options(7'040'000'000);
    // Stands for a bare number, which is read as MHz: 7040 means 7.040 GHz, while the suggested
    // 7040k means 7.040 MHz.
    opts.input = "7040";
    // checkRange refuses first, with the kHz hint.
    auto e = vs.ensureCapture(h.ctx, opts);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(),
              "7.040 GHz is outside what RTL2838 can tune (24.000 MHz – 1.766 GHz); did you mean "
              "7.040 MHz (40 m amateur)? write 7040k");
    // The code has to match the one the daemon uses, so callers can branch on it without knowing
    // which side refused.
    EXPECT_EQ(ct::Code(*e), "FREQ_OUT_OF_RANGE");
    // A rejection of the write itself comes back through friendly.
    e = vs.ensureCapture(h.ctx, options(146'520'000));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->is<ct::FriendlyError>());
    EXPECT_NE(e->message().find("146.520 MHz is outside what RTL2838 can tune"), std::string::npos);
    // Refused without any rejection event: the no-reason text after the wait.
    h.fake.onWrite = [](const v1::ParamWrite&) { return tt::WriteAnswer{tt::WriteAnswer::Refuse, "", ""}; };
    // A refused write with no event gives no reason to translate, so the session must stop waiting
    // and say so instead of hanging or treating silence as success.
    e = vs.ensureCapture(h.ctx, options(146'520'000));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "retune to 146.520 MHz rejected (no reason observed)");
}

TEST(EnsureCapture, DeviceBusyRaceReusesTheCaptureThatAppears) {
    Harness h([](v1::GetStateResponse& s) { *s.add_devices() = radio("dev_1"); });
    // Declared after the harness, so it is destroyed first. If an assertion leaves the test early,
    // the thread is joined while the fake it writes to still exists.
    std::jthread other;
    h.fake.onCreateCapture = [&](grpc::ServerContext* ctx, const v1::CreateCaptureRequest&) {
        other = std::jthread([&] {
            // The delay makes the capture appear after the create call was refused. A session that
            // looked at the state once and gave up would fail here.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            h.fake.addCapture(capture("cap_other", "dev_1", 146'000'000));
        });
        return std::optional<grpc::Status>(
            tt::daemonRefusal(ctx, "DEVICE_BUSY", "device already has a capture"));
    };
    auto& vs = h.open();
    ASSERT_FALSE(vs.ensureCapture(h.ctx, options(146'520'000)));
    other.join();
    EXPECT_EQ(vs.Session.Capture->capture_id(), "cap_other");
    // Adopting another client's capture must not mark it as created by this session, since that
    // flag is what would let teardown destroy it.
    EXPECT_FALSE(vs.createdCapture);
    EXPECT_EQ(h.fake.count("CreateCapture"), 1u);

    // Teardown leaves the other client's capture alone.
    vs.teardown(h.ctx);
    EXPECT_EQ(h.fake.count("DestroyCapture"), 0u);
    EXPECT_FALSE(vs.freedRadio);
}

TEST(EnsureCapture, DeviceBusyWithNoCaptureGivesTheHeldText) {
    Harness h([](v1::GetStateResponse& s) {
        auto d = radio("dev_1");
        (*d.mutable_features())["held_externally"].set_flag(true);
        *s.add_devices() = d;
    });
    // No capture turns up after this refusal, unlike in the race above, so the wait has to end in
    // an error. The radio's held_externally flag goes with text that blames another program
    // instead of another client.
    h.fake.onCreateCapture = [](grpc::ServerContext* ctx, const v1::CreateCaptureRequest&) {
        return std::optional<grpc::Status>(tt::daemonRefusal(ctx, "DEVICE_BUSY", "usb claim failed"));
    };
    auto& vs = h.open();
    const auto e = vs.ensureCapture(h.ctx, options(146'520'000));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(),
              "RTL2838 is held by another program (rtl_tcp, SDR++, GQRX?): quit it, or pick another "
              "radio with --device; check with: corv devices");
    EXPECT_EQ(ct::Code(*e), "DEVICE_BUSY");
    EXPECT_EQ(h.fake.count("CreateCapture"), 1u);
}

TEST(Teardown, LeavesACaptureAnotherClientUses) {
    Harness h([](v1::GetStateResponse& s) { *s.add_devices() = radio("dev_1"); });
    auto& vs = h.open();
    auto opts = options(146'520'000);
    ASSERT_FALSE(vs.ensureCapture(h.ctx, opts));
    ASSERT_TRUE(vs.createdCapture);
    // A capture made for this verb is centered on the requested frequency, which is why the
    // channel's offset below is 0 Hz.
    EXPECT_EQ(h.fake.captureRequests()[0].center_hz(), 146'520'000u);
    ASSERT_FALSE(vs.createChannel(h.ctx, opts));
    EXPECT_EQ(h.fake.channelRequests()[0].offset_hz(), 0);
    const std::string cap = vs.Session.Capture->capture_id();
    // Puts a second channel, caused by the desktop app, on the capture this session created.
    // Having created the capture is then no longer enough reason to destroy it.
    v1::Event e;
    e.mutable_caused_by()->set_kind("app");
    *e.mutable_channel() = channel("chn_app", cap);
    h.fake.emit(e);
    vs.teardown(h.ctx);
    EXPECT_EQ(h.err.str(),
              "leaving capture " + cap +
                  " running: 1 other channel still on it (chn_app); corv stop --all frees the radio\n");
    // The session still removes its own channel; the capture alone is spared.
    EXPECT_EQ(h.fake.count("DestroyChannel"), 1u);
    EXPECT_EQ(h.fake.count("DestroyCapture"), 0u);
    EXPECT_FALSE(vs.freedRadio);
}

TEST(Teardown, FreesTheRadioItMadeAndIsQuietAboutGoneObjects) {
    Harness h([](v1::GetStateResponse& s) { *s.add_devices() = radio("dev_1"); });
    auto& vs = h.open();
    auto opts = options(146'520'000);
    ASSERT_FALSE(vs.ensureCapture(h.ctx, opts));
    ASSERT_FALSE(vs.createChannel(h.ctx, opts));
    // Someone else removed the channel first: CHANNEL_NOT_FOUND is silent.
    v1::Event gone;
    *gone.mutable_channel() = *vs.Session.Channel;
    // An event whose channel has an unspecified state announces that the channel is gone. The rest
    // of the message is copied from the live channel so that the ids match.
    gone.mutable_channel()->set_state(v1::CHANNEL_STATE_UNSPECIFIED);
    h.fake.emit(gone);
    vs.teardown(h.ctx);
    EXPECT_EQ(h.err.str(), "");
    // The missing channel must not cut teardown short: the capture is still destroyed and the
    // radio reported as freed.
    EXPECT_TRUE(vs.freedRadio);
    EXPECT_EQ(h.fake.count("DestroyCapture"), 1u);
    EXPECT_TRUE(h.fake.state().captures().empty());
}

TEST(Friendly, MapsCodesOnceAndSeesThrough) {
    Harness h([](v1::GetStateResponse& s) { *s.add_devices() = radio("dev_1"); });
    auto& vs = h.open();
    // Builds a daemon error from a code and a message alone, leaving the remaining fields empty,
    // so the mapping under test has just those two to work with.
    auto daemonErr = [](const std::string& code, const std::string& msg) {
        return ct::Error::daemon(ct::DaemonError{code, msg, "", grpc::Status()});
    };
    const ct::Error busy = daemonErr("DEVICE_BUSY", "busy");
    // Maps an error and then maps the result again, as happens when several layers each pass
    // errors through friendly. The second pass must return the same text with the daemon's error
    // still directly beneath it.
    const ct::Error once = vs.friendly(busy, "146.52", 146'520'000);
    const ct::Error twice = vs.friendly(once, "146.52", 146'520'000);
    EXPECT_EQ(once.message(),
              "the radio is busy: another client holds it; corv state shows who, and corv tune "
              "reuses a capture when the frequency fits");
    EXPECT_EQ(twice.message(), once.message());
    ASSERT_NE(twice.cause(), nullptr);
    EXPECT_EQ(twice.cause()->message(), busy.message()); // not wrapped a second time
    EXPECT_EQ(ct::Code(twice), "DEVICE_BUSY");
    // Mapping differs by code. DEVICE_SWEEPING keeps the daemon's sentence, PLATFORM_UNSUPPORTED
    // replaces it with advice, and a code without a mapping comes out as the code, a colon and the
    // message.
    EXPECT_EQ(
        vs.friendly(daemonErr("DEVICE_SWEEPING", "the radio is sweeping for a scan job"), "", 0).message(),
        "the radio is sweeping for a scan job");
    EXPECT_EQ(
        vs.friendly(daemonErr("PLATFORM_UNSUPPORTED", "x"), "", 0).message(),
        "system audio is not available on this host; use --no-audio, or stream the audio with corv --json "
        "(see corv help scripting)");
    EXPECT_EQ(vs.friendly(daemonErr("INVALID_ARGUMENT", "bad"), "", 0).message(), "INVALID_ARGUMENT: bad");
    // An empty error must stay empty, so callers can pass a result through friendly without
    // checking it first.
    EXPECT_FALSE(vs.friendly(ct::MaybeError(), "", 0));
    EXPECT_EQ(cli::daemonMessage(once), "busy");
}

TEST(CreateChannel, AutoSquelchFromOneSpectrumRow) {
    // The same quiet band in two encodings, four bytes per bin and one byte per bin. Both must
    // lead to a -100 dBFS floor and a -90 dBFS squelch. The float bins hold -110, so the reported
    // floor is not just the level of a bin.
    struct Case {
        std::string payload;
        v1::FftBinFormat format;
    } cases[] = {{f32Row(2048, -110), v1::DB_F32}, {std::string(2048, static_cast<char>(20)), v1::DB_U8}};
    for (const auto& c : cases) {
        Harness h([](v1::GetStateResponse& s) {
            *s.add_devices() = radio("dev_1");
            *s.add_captures() = capture("cap_1", "dev_1", 146'000'000);
        });
        // The rows must be in place before createChannel, because that call reads the spectrum
        // while it sets the squelch.
        h.fake.fftRows({c.payload}, c.format);
        auto& vs = h.open();
        auto opts = options(146'520'000);
        opts.squelchAuto = true;
        ASSERT_FALSE(vs.ensureCapture(h.ctx, opts));
        ASSERT_FALSE(vs.createChannel(h.ctx, opts));
        EXPECT_EQ(vs.squelchNote, "Squelch auto → -90 dBFS (10 dB above the band's noise floor, -100 dBFS).");
        ASSERT_EQ(h.fake.writes().size(), 1u);
        EXPECT_TRUE(h.fake.writes()[0].has_squelch_auto_db());
        EXPECT_EQ(h.fake.writes()[0].squelch_auto_db(), -90);
        // The squelch write carries tag 2 although it is the first write of this session, while a
        // retune carries tag 1. Tags therefore do not count writes.
        EXPECT_EQ(h.fake.writes()[0].tag(), 2u);
        EXPECT_EQ(vs.Session.Channel->squelch_db(), -90);
        // A flat row is "nothing above the noise".
        EXPECT_EQ(vs.bandNote.rfind("Nothing is above the noise", 0), 0u);
    }
}

TEST(CreateChannel, SquelchOffManualAndNoSpectrum) {
    Harness h([](v1::GetStateResponse& s) {
        *s.add_devices() = radio("dev_1");
        *s.add_captures() = capture("cap_1", "dev_1", 146'000'000);
    });
    auto& vs = h.open();
    auto opts = options(146'520'000);
    ASSERT_FALSE(vs.ensureCapture(h.ctx, opts));
    ASSERT_FALSE(vs.createChannel(h.ctx, opts)); // squelch off: nothing written
    EXPECT_TRUE(h.fake.writes().empty());
    opts.squelch = -45;
    ASSERT_FALSE(vs.createChannel(h.ctx, opts));
    ASSERT_EQ(h.fake.writes().size(), 1u);
    EXPECT_EQ(h.fake.writes()[0].squelch_db(), -45);
    // No row within 2 s: the channel stays, unsquelched, with the note.
    opts.squelchAuto = true;
    // The manual value of -45 is still set in the options. The write count staying at one shows
    // that auto takes precedence and does not fall back to the manual level when no row arrives.
    ASSERT_FALSE(vs.createChannel(h.ctx, opts));
    EXPECT_EQ(vs.squelchNote,
              "Squelch auto: no spectrum row arrived within 2s; squelch stays off (set one with: "
              "corv set squelch -40).");
    EXPECT_EQ(h.fake.writes().size(), 1u);
    // A refused squelch write with no rejection.
    opts.squelchAuto = false;
    // With auto off again the -45 write is attempted, and this time the failure is returned as an
    // error. A level the user asked for by hand is not downgraded to a note.
    h.fake.onWrite = [](const v1::ParamWrite&) { return tt::WriteAnswer{tt::WriteAnswer::Refuse, "", ""}; };
    const auto e = vs.createChannel(h.ctx, opts);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "--squelch -45 dBFS was rejected by the daemon (no reason observed)");
}

TEST(Gain, StagesAreWrittenByTheirOwnNames) {
    Harness h([](v1::GetStateResponse& s) {
        auto d = radio("dev_1");
        // One stage that tops out at 40 dB and moves in steps of 8. The requested 17 dB lies
        // between 16 and 24 and goes to the nearer, 16, and the lower-case name is sent as the
        // radio spells it.
        auto* lna = d.add_gain_elements();
        lna->set_name("LNA");
        lna->set_max_db(40);
        lna->set_step_db(8);
        *s.add_devices() = d;
        *s.add_devices() = radio("dev_2");
        *s.add_captures() = capture("cap_1", "dev_1", 146'000'000);
        *s.add_captures() = capture("cap_2", "dev_2", 146'000'000);
    });
    // Two radios are available here, so the selector pins the session to the one with the stage.
    auto& vs = h.open("dev_1");
    auto opts = options(146'520'000);
    ASSERT_FALSE(vs.ensureCapture(h.ctx, opts));
    opts.gain = "lna=17";
    ASSERT_FALSE(vs.applyGain(h.ctx, opts));
    ASSERT_EQ(h.fake.writes().size(), 1u);
    EXPECT_EQ(h.fake.writes()[0].gain().element(), "LNA");
    EXPECT_EQ(h.fake.writes()[0].gain().db(), 16); // snapped to the 8 dB grid
    // Over the top of the stage: refused before any write.
    opts.gain = "LNA=60";
    auto e = vs.applyGain(h.ctx, opts);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message().rfind("--gain ", 0), 0u);
    EXPECT_EQ(h.fake.writes().size(), 1u);
    // The daemon's rejection is wrapped.
    h.fake.onWrite = [](const v1::ParamWrite&) {
        return tt::WriteAnswer{tt::WriteAnswer::Reject, "INVALID_ARGUMENT", "no such stage"};
    };
    // Auto names no stage and no level, so it passes the local checks and reaches the daemon,
    // whose rejection is what this step needs.
    opts.gain = "auto";
    e = vs.applyGain(h.ctx, opts);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "--gain was not applied: INVALID_ARGUMENT: no such stage (cap_1)");

    // A radio without gain elements refuses before writing.
    Harness bare([](v1::GetStateResponse& s) { *s.add_devices() = radio("dev_1"); });
    auto& other = bare.open();
    opts.gain = "30";
    // Called without ensureCapture, so the lack of gain stages has to be noticed before the
    // session's capture is needed.
    e = other.applyGain(bare.ctx, opts);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "RTL2838 reports no gain stages, so --gain has nothing to set; leave it off");
    EXPECT_EQ(bare.fake.count("WriteParams"), 0u);
}

TEST(AttachAudio, UnsupportedPlatformContinuesWithoutSink) {
    Harness h([](v1::GetStateResponse& s) {
        *s.add_devices() = radio("dev_1");
        *s.add_captures() = capture("cap_1", "dev_1", 146'000'000);
    });
    h.fake.onAttachSink = [](grpc::ServerContext* ctx, const v1::AttachSinkRequest&) {
        return std::optional<grpc::Status>(tt::daemonRefusal(ctx, "PLATFORM_UNSUPPORTED", "no audio output"));
    };
    auto& vs = h.open();
    auto opts = options(146'520'000);
    ASSERT_FALSE(vs.ensureCapture(h.ctx, opts));
    ASSERT_FALSE(vs.createChannel(h.ctx, opts));
    // Missing audio output is not a failure of the verb: no error comes back, no sink is recorded,
    // and the user is told through the warning.
    ASSERT_FALSE(vs.attachAudio(h.ctx, opts));
    EXPECT_FALSE(vs.Session.Sink);
    EXPECT_EQ(h.err.str(),
              "warning: system audio is not available on this host; continuing without audio (corv "
              "--json tune streams meters; see corv help scripting)\n");
}

TEST(ChangeLine, OwnChannelEventsFromOthers) {
    Harness h([](v1::GetStateResponse& s) {
        *s.add_devices() = radio("dev_1");
        *s.add_captures() = capture("cap_1", "dev_1", 146'000'000);
    });
    auto& vs = h.open();
    auto opts = options(146'520'000);
    ASSERT_FALSE(vs.ensureCapture(h.ctx, opts));
    ASSERT_FALSE(vs.createChannel(h.ctx, opts));
    // Plays one event through the session in the order the caller must keep. beforeEvent has to
    // run before Apply, because Apply overwrites the values that changeLine compares against. The
    // event is taken by value and given the next sequence number, so the caller's copy can be
    // altered and sent again.
    auto fold = [&](v1::Event e) {
        e.set_seq(vs.Session.Seq() + 1);
        const cli::BeforeValue before = vs.beforeEvent(e);
        EXPECT_TRUE(vs.Session.Apply(e));
        return vs.changeLine(before, e);
    };
    // The same event is edited and folded repeatedly, so earlier changes are still in it. Each
    // line must mention just what differs from the previous fold: the mode and filter do not come
    // up again when the squelch changes.
    v1::Event e;
    e.mutable_caused_by()->set_kind("cli");
    e.mutable_caused_by()->set_client_id("cli_other");
    *e.mutable_channel() = *vs.Session.Channel;
    e.mutable_channel()->set_mode(v1::AM);
    e.mutable_channel()->set_bandwidth_hz(10'000);
    auto line = fold(e);
    EXPECT_EQ(line.text, "another terminal set the mode to AM and the filter to 10.000 kHz");
    EXPECT_FALSE(line.channelEnded);
    e.mutable_channel()->set_squelch_db(-40);
    e.mutable_channel()->set_squelch_source(v1::SQUELCH_AUTO);
    EXPECT_EQ(fold(e).text, "another terminal set the squelch to -40 dBFS (auto)");
    e.mutable_channel()->set_squelch_db(std::nan(""));
    EXPECT_EQ(fold(e).text, "another terminal turned the squelch off");
    // NaN never compares equal to itself, so a plain comparison would report the squelch as turned
    // off again on every later event.
    EXPECT_EQ(fold(e).text, ""); // NaN to NaN
    e.mutable_channel()->set_state(v1::OUT_OF_CAPTURE);
    EXPECT_EQ(fold(e).text,
              "another terminal retuned the radio away from this channel (corv tune again to follow)");
    // Leaving the capture keeps the channel in existence and it may come back into range; an
    // unspecified state means it was removed, and that alone sets channelEnded here.
    e.mutable_channel()->set_state(v1::CHANNEL_STATE_UNSPECIFIED);
    line = fold(e);
    EXPECT_EQ(line.text, "another terminal stopped this channel");
    EXPECT_TRUE(line.channelEnded);
}
