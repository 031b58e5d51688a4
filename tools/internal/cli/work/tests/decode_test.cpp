/*
 * Checks the decode command against a fake daemon, from single helpers up to whole runs of
 * runDecode. Each harness takes a callback that fills the daemon's state, and begin() yields the
 * session that the helpers read and update. The fake records job starts, subscriptions and
 * cancels, while h.out holds the records and h.err the status words. A run starts a job,
 * subscribes to its records, and ends on its count or on the job's failure.
 */
#include "VerbHarness.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/work/DecodeCommand.hpp"
#include "pkg/corvane/tests/support/FakeServer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>

namespace corvane::tools::cli {
namespace {

namespace v1 = corvane::v1;
using tools::testing::VerbHarness;

using tools::testing::noFixture;

// Builds a position record whose time is only a sample index within a capture; a clock time needs
// that capture's anchor. The coordinates print as 51.5000N 0.1250W, the negative longitude turning
// into W.
v1::DecodeRecord aprs(const std::string& device, const std::string& capture, uint64_t sample) {
    v1::DecodeRecord r;
    r.set_protocol("aprs");
    r.set_device_id(device);
    r.set_kind("position");
    r.mutable_time()->set_capture_id(capture);
    r.mutable_time()->set_sample_index(sample);
    r.mutable_position()->set_latitude(51.5);
    r.mutable_position()->set_longitude(-0.125);
    return r;
}

// Two decode jobs at once: each names its own channel, whatever the ids' order.
TEST(Decode, ChannelIsTheJobsOwnBeforeTheNewest) {
    VerbHarness h([](v1::GetStateResponse& s) {
        auto* cap = s.add_captures();
        cap->set_capture_id("cap_mine");
        cap->mutable_anchor()->set_capture_id("cap_mine");
        cap->mutable_anchor()->set_sample_rate(1000);
        cap->mutable_anchor()->set_host_time_ns(1'800'000'000'000'000'000);
        s.add_captures()->set_capture_id("cap_other");
        struct Ch {
            const char *id, *capture, *owner;
        };
        // The ids are chosen to mislead: the wanted chan_01A is the lowest, and the highest,
        // chan_01C, belongs to no job. Picking simply the newest channel would fail both lookups
        // below.
        for (const Ch& c : {Ch{"chan_01A", "cap_mine", "job_mine"}, Ch{"chan_01B", "cap_other", "job_other"},
                            Ch{"chan_01C", "cap_other", ""}}) {
            auto* ch = s.add_channels();
            ch->set_channel_id(c.id);
            ch->set_capture_id(c.capture);
            // An empty owner string makes the channel a cli one, which the fallback to job
            // channels has to pass over.
            ch->mutable_owner()->set_kind(*c.owner ? "job" : "cli");
            ch->mutable_owner()->set_client_id(c.owner);
            ch->set_required_hz(445'937'500);
        }
    });
    auto& vs = h.begin();
    auto mine = decodeChannel(h.ctx, vs, "job_mine");
    ASSERT_TRUE(mine.has_value());
    EXPECT_EQ(mine->channel_id(), "chan_01A");
    // The lookup also leaves the channel's capture in the session, so choosing the wrong channel
    // would bring the wrong capture with it.
    ASSERT_TRUE(vs.Session.Capture.has_value());
    EXPECT_EQ(vs.Session.Capture->capture_id(), "cap_mine");
    // A job that owns none: the newest job channel.
    auto other = decodeChannel(h.ctx, vs, "job_gone");
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->channel_id(), "chan_01B");

    v1::Job job;
    job.mutable_decode()->set_decoder("aprs");
    // The job names no frequency yet, so the channel's 445.9375 MHz is used; once the job carries
    // its own, that one wins.
    EXPECT_EQ(decodeFrequency(job, mine), 445'937'500u);
    job.mutable_decode()->set_frequency_hz(144'390'000);
    EXPECT_EQ(decodeFrequency(job, mine), 144'390'000u);
}

TEST(Decode, RecordLinesAreSanitisedAndAligned) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    VerbHarness h([](v1::GetStateResponse& s) {
        auto* cap = s.add_captures();
        cap->set_capture_id("cap_a");
        cap->mutable_anchor()->set_capture_id("cap_a");
        cap->mutable_anchor()->set_sample_rate(1000);
        cap->mutable_anchor()->set_host_time_ns(1'800'000'000'000'000'000); // 2027-01-15 08:00:00 UTC
        auto* ch = s.add_channels();
        ch->set_channel_id("chan_1");
        ch->set_capture_id("cap_a");
        ch->mutable_owner()->set_kind("job");
    });
    auto& vs = h.begin();
    (void)decodeChannel(h.ctx, vs, "");
    // The lookup above is made for the capture it leaves in the session, not for its result.
    // 61,000 samples at 1000 a second are 61 s after the anchor's 08:00:00, hence 08:01:01.
    EXPECT_EQ(recordClock(vs, aprs("N0CALL-9", "cap_a", 61'000)), "08:01:01");
    ASSERT_FALSE(printRecord(vs, aprs("N0CALL-9", "cap_a", 61'000)));
    ASSERT_FALSE(printRecord(vs, aprs("A-VERY-LONG-CALL\x1b[2J", "cap_a", 0)));
    const std::string out = h.out.str();
    EXPECT_NE(out.find("08:01:01  N0CALL-9      position   51.5000N 0.1250W"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    const size_t second = out.find('\n') + 1;
    EXPECT_EQ(out.substr(second, 10), "08:00:00  ");
    // The clock and two spaces take 10 bytes and the device column 12, so the kind starts after
    // offset 22. The 16-letter call with its escape sequence has to be cut to that width, or the
    // columns would shift.
    EXPECT_EQ(out.substr(second + 22, 11), "  position ") << out;
    ::unsetenv("TZ");
    ::tzset();
}

TEST(Decode, RefusalsInWords) {
    VerbHarness h(noFixture);
    auto& vs = h.begin();
    struct Case {
        std::string code, message, want;
    };
    // Where the daemon sent words for DEVICE_BUSY, the hint follows them; where it sent none, the
    // command supplies its own. DECODER_NOT_FOUND is reworded even though a message came, because
    // the decoder's name is more use than "no such".
    for (const Case& c : std::vector<Case>{
             {"DEVICE_BUSY", "the radio is tuned by corv",
              "the radio is tuned by corv. corv decode aprs --take-over decodes anyway"},
             {"DEVICE_BUSY", "", "the radio is busy. corv decode aprs --take-over"},
             {"DECODER_FAILED", "",
              "the decoder would not start. corv daemon logs carries what the plugin wrote"},
             {"DECODER_NOT_FOUND", "no such",
              "there is no decoder called \"aprs\". corv decoders lists the ones installed"},
         }) {
        DaemonError d;
        d.code = c.code;
        d.message = c.message;
        const Error e = decodeFailure(vs, "aprs", Error::daemon(d));
        EXPECT_EQ(e.message().rfind(c.want, 0), 0u) << e.message();
        // Rewording must keep the daemon's code on the error, so that it can still be told apart
        // by code.
        EXPECT_EQ(Code(e), c.code);
    }
    // A code without a hint of its own passes through with its message unchanged.
    DaemonError other;
    other.code = "OUT_OF_RANGE";
    other.message = "144.39 MHz is outside the radio";
    EXPECT_EQ(decodeFailure(vs, "aprs", Error::daemon(other)).message(), Error::daemon(other).message());
}

TEST(Decode, CountStopsAndCancelsUnlessKept) {
    for (bool keep : {false, true}) {
        VerbHarness h(noFixture);
        // Three records are fed and two asked for, so the run has to stop by itself with one left
        // over.
        h.fake.recordFeed(
            {aprs("N0CALL-9", "cap_x", 1), aprs("N0CALL-9", "cap_x", 2), aprs("N0CALL-9", "cap_x", 3)});
        auto& vs = h.begin();
        DecodeOptions o;
        o.decoder = "aprs";
        o.freqHz = 445'937'500;
        o.count = 2;
        o.keep = keep;
        // MaybeError is empty on success, so ASSERT_FALSE here means that the run ended without an
        // error.
        ASSERT_FALSE(runDecode(h.ctx, vs, o)) << h.err.str();
        const std::string out = h.out.str();
        // Two newlines mean two records and nothing else: status lines such as "decoding aprs on"
        // belong on h.err, which keeps the output fit for piping.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
        const auto starts = h.fake.jobStarts();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].decode().frequency_hz(), 445'937'500u);
        // The choice is checked on both sides: the daemon is told in the job request, and the
        // command itself leaves out the CancelJob at the end.
        EXPECT_EQ(starts[0].decode().keep(), keep);
        const auto subs = h.fake.subscriptions();
        ASSERT_EQ(subs.size(), 1u);
        // Tests that a starting sequence was sent at all, not its value; an explicit 0 would pass
        // too.
        EXPECT_TRUE(subs[0].has_since_seq());
        EXPECT_EQ(subs[0].job_id(), h.fake.jobs().at(0).job_id());
        EXPECT_EQ(h.fake.count("CancelJob " + h.fake.jobs().at(0).job_id()), keep ? 0u : 1u);
        if (keep) {
            EXPECT_NE(h.err.str().find("left running; corv jobs cancel 1 stops it"), std::string::npos)
                << h.err.str();
        }
        EXPECT_NE(h.err.str().find("decoding aprs on 445.9375 MHz."), std::string::npos) << h.err.str();
    }
}

// The daemon takes the radio after StartJob answers: a job that then fails ends the command with
// the daemon's words and code, whether an event or the periodic GetJob tells it, and the record
// stream, which stays open, does not hold it.
TEST(Decode, AJobThatFailsAfterStartingEndsTheCommand) {
    struct Case {
        bool byEvent;
        std::string code, detail, want;
    };
    // The rows cover a code without a hint, a code that gains the --take-over hint and is learnt
    // by polling, and a failure without a code whose escape byte has to come out as U+FFFD.
    for (const Case& c : std::vector<Case>{
             {true, "FREQ_OUT_OF_RANGE", "no radio here tunes 144.390 MHz", "no radio here tunes 144.390 MHz"},
             {false, "DEVICE_BUSY", "the radio is tuned by corv",
              "the radio is tuned by corv. corv decode aprs --take-over decodes anyway"},
             {true, "", "the decoder\x1b[2J exited", "the decoder\uFFFD[2J exited"},
         }) {
        VerbHarness h(noFixture);
        // Copies c, because the copy of this function stored in the fake's handler runs on calls
        // from the server side and shouldn't lean on the loop variable.
        const auto failed = [c](v1::Job& j) {
            j.set_state(v1::FAILED);
            j.set_status_detail(c.detail);
            if (!c.code.empty()) {
                j.mutable_error()->set_code(c.code);
            }
        };
        if (!c.byEvent) {
            h.fake.onGetJob = [failed](grpc::ServerContext*, v1::Job& j) -> std::optional<grpc::Status> {
                failed(j);
                return std::nullopt;
            };
        }
        auto& vs = h.begin();
        // Announced once the command follows it, as the daemon's job thread would after its answer.
        std::jthread announcer([&] {
            // In the polling row nothing is announced, so GetJob alone has to end the run.
            if (!c.byEvent) {
                return;
            }
            // Waits for the subscription so that the event can't come before anyone listens.
            // 12,000 rounds of 5 ms bound the wait to about 60 s, so a broken run fails instead of
            // hanging.
            for (int i = 0; i < 12000 && h.fake.subscriptions().empty(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // Without a started job there is nothing to announce, and front() on an empty list
            // would be undefined.
            if (h.fake.jobs().empty()) {
                return;
            }
            v1::Job ended = h.fake.jobs().front();
            failed(ended);
            h.fake.job(ended);
        });
        DecodeOptions o;
        o.decoder = "aprs";
        // With keep set, a job still taken for alive would bring the "left running" line, so its
        // absence below shows that the command knew the job had ended. No count is set and no
        // records are fed; the failure is what ends the run.
        o.keep = true;
        const MaybeError e = runDecode(h.ctx, vs, o);
        announcer.join();
        ASSERT_TRUE(e.has_value()) << c.detail;
        // As the shell prints it: the words, then the daemon's code unchanged.
        const std::string printed = withCode(e)->message();
        EXPECT_EQ(printed.rfind(c.want, 0), 0u) << printed;
        // A failure without a code prints the bare words and carries no DaemonError, so no empty
        // brackets appear.
        if (c.code.empty()) {
            EXPECT_EQ(printed, c.want);
            EXPECT_EQ(e->find<DaemonError>(), nullptr);
        } else {
            EXPECT_EQ(Code(*e), c.code);
            // The suffix is the code plus three characters: a space and the two brackets.
            EXPECT_EQ(printed.substr(printed.size() - c.code.size() - 3), " [" + c.code + "]") << printed;
        }
        // The job failed at run time, so the status is 1 and not the usage status that a missing
        // --freq gets.
        EXPECT_EQ(exitStatus(h.ctx, h.app, e), 1);
        // An ended job is neither cancelled nor said to be left running.
        EXPECT_EQ(h.fake.count("CancelJob job_101"), 0u);
        EXPECT_EQ(h.err.str().find("left running"), std::string::npos) << h.err.str();
    }
}

TEST(Decode, AFrequencylessDecoderNeedsFreq) {
    VerbHarness h(noFixture);
    v1::ListDecodersResponse list;
    list.add_decoders()->set_name("speech");
    auto* aprsManifest = list.add_decoders();
    aprsManifest->set_name("aprs");
    aprsManifest->mutable_recipe()->add_frequencies_hz(144'390'000);
    h.fake.decoders(list);
    auto& vs = h.begin();
    // The 0 stands for no --freq given. It is refused only for speech, whose manifest lists no
    // frequency; aprs has 144.39 MHz in its recipe and passes.
    auto e = requireFrequency(h.ctx, vs, "speech", 0);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(findExit(*e)->code, kExitUsage);
    EXPECT_EQ(e->message(),
              "speech has no frequency of its own; say where to listen with --freq, e.g. --freq 146.94");
    EXPECT_FALSE(requireFrequency(h.ctx, vs, "speech", 146'940'000));
    EXPECT_FALSE(requireFrequency(h.ctx, vs, "aprs", 0));
    // The check has to come before any job is started, so that a refusal leaves nothing behind on
    // the daemon.
    EXPECT_EQ(h.fake.jobStarts().size(), 0u);
}

} // namespace
} // namespace corvane::tools::cli
