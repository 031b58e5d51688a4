/*
 * Drives decode jobs through a job store with faked surroundings, from the start request to the
 * job's last state and the return of its lease. The fixture writes decoder manifests and scripts
 * into its directory and builds a store over them; a request then passes the start checks, asks
 * the fake allocator for a lease, and has the decoder's program run on it. The store takes the
 * fixture's fields as they are when it is built, so a test sets them first. Gates in the fakes
 * hold a job at one chosen step while the test cancels it, deletes its key or writes audio.
 * Release counts, log lines and drained events then show what happened and in which order.
 */
#include "CorvaneServer/Jobs/DecodeJobs.hpp"

#include <sys/stat.h>

#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Decoders/PluginCredentials.hpp"
#include "CorvaneServer/Decoders/PluginFraming.hpp"
#include "CorvaneServer/Decoders/RecordSidecar.hpp"
#include "CorvaneServer/Decoders/RecordStore.hpp"
#include "CorvaneServer/Decoders/tests/DecodeTestSupport.hpp"
#include "CorvaneServer/Jobs/tests/JobTestSupport.hpp"
#include "CorvaneServer/Recording/PartWriter.hpp"
#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "CorvaneServer/Recording/tests/PartWriterTestSupport.hpp"
#include "CorvaneServer/Recording/tests/RecordingTestSupport.hpp"
#include "EngineCore/Capture/CaptureDSPCore.hpp"
#include "EngineCore/CaptureAllocator.hpp"
#include "EngineCore/CaptureIQLease.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/tests/support/CurrentThreadName.hpp"
#include "corvane/v1/ai.pb.h"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using corvane::v1::Job;

// Hands out what the test says, after the test lets it, and remembers what it was asked.
class FakeAllocator final : public engine::CaptureAllocator {
public:
    // Notes the request before it waits, so a test can see the question while the answer is still
    // held back. The wait gives up the mutex, which is what lets waitAsked and letGo in while a
    // job is parked here.
    engine::AllocationResult allocate(const engine::AllocationRequest& request,
                                      const engine::JobID&) override {
        std::unique_lock lock(mutex_);
        // A request is one of two kinds: what is not a channel request must be an IQ request, or
        // std::get throws.
        if (const auto* channel = std::get_if<engine::ChannelRequest>(&request))
            requests.push_back(*channel);
        else
            iqRequests.push_back(std::get<engine::CaptureIQRequest>(request));
        // Must come before the wait on opened_: a test that closed the allocator opens it only
        // after waitAsked has returned.
        asked_.notify_all();
        opened_.wait(lock, [&] { return open; });
        return answer;
    }
    // Opens the gate for good: later calls pass straight through until a test sets open to false
    // again. Calling it on an open allocator changes nothing.
    void letGo() {
        std::lock_guard lock(mutex_);
        open = true;
        opened_.notify_all();
    }
    // True once either kind of request is on file, false after 5 s without one. Old requests count
    // too, so a test that uses the allocator for a second job clears its list first.
    bool waitAsked() {
        std::unique_lock lock(mutex_);
        return asked_.wait_for(lock, 5s, [&] { return !requests.empty() || !iqRequests.empty(); });
    }

    std::vector<engine::ChannelRequest> requests;
    std::vector<engine::CaptureIQRequest> iqRequests;
    // Unless a test sets another answer, the radio is refused, so a job that passes the start
    // checks still ends as FAILED soon after it is registered.
    engine::AllocationResult answer = engine::Declined{"NO_DEVICE", "no radio is attached"};
    // Open from the start; a test that wants to catch a job during its allocation sets this to
    // false before startDecode.
    bool open = true;

private:
    std::mutex mutex_;
    std::condition_variable asked_, opened_;
};

// Answers by the provider's name, so a manifest picks its key's condition through
// credential_provider: "missing" has no key, "rejected" has one whose last check failed,
// "unreachable" has one whose check got no answer, and other names have a key with no check
// recorded.
class KeyList final : public PluginCredentials {
public:
    v1::SetCredentialRequest pluginCredential(const std::string& provider) override {
        v1::SetCredentialRequest request;
        request.set_provider(provider);
        request.set_secret("sk");
        return request;
    }
    std::optional<std::string> speechModel(const std::string&) override { return std::nullopt; }
    std::optional<std::string> secret(const std::string&) override { return "sk"; }
    std::optional<v1::Credential> credential(const std::string& provider) override {
        // No value means that no key is set, which is a different refusal (CREDENTIAL_MISSING)
        // from a key that was set and turned down (CREDENTIAL_REJECTED).
        if (provider == "missing")
            return std::nullopt;
        v1::Credential credential;
        credential.set_provider(provider);
        if (provider == "rejected") {
            // Outcome and message go together: the start refusal quotes this message, as in
            // "rejected refused the key: invalid api key".
            credential.mutable_last_check()->set_outcome(v1::CredentialCheck::REJECTED);
            credential.mutable_last_check()->set_message("invalid api key");
        } else if (provider == "unreachable") {
            // An outcome without a message. It says nothing against the key itself, so it must not
            // stop a job from starting.
            credential.mutable_last_check()->set_outcome(v1::CredentialCheck::UNAVAILABLE);
        }
        return credential;
    }
};

struct DecodeJobFixture : testing::JobFixture {
    DecodeJobFixture() {
        // The one directory the registry is given to look in; each decoder gets a subdirectory of
        // its own name below it.
        decoders = dir / "dec";
        std::filesystem::create_directories(decoders);
        ::chmod(decoders.c_str(), 0700);
    }

    // Built afresh from the fields at the time of the call. Credentials, sink, recordStore and
    // startThread must therefore be in place before withAllocator; assigning another one later
    // does not reach a store already made.
    JobKinds kinds() {
        JobKinds kinds;
        kinds.decode =
            decodeJobKind({std::make_shared<DecoderRegistry>(std::vector<std::string>{decoders.string()},
                                                             std::vector<std::string>{}),
                           credentials,
                           sink,
                           recordStore,
                           {},
                           {},
                           startThread});
        return kinds;
    }
    // A decoder whose program is the shell script `body`.
    void scriptDecoder(const std::string& name, const std::string& body, const std::string& extra = "") {
        // The script lies inside the decoder's own directory, which a decoder with a
        // credential_provider needs: a key is refused to a program elsewhere. Tests that want a
        // keyed job to start use this helper and not decoder().
        const auto path = decoders / name;
        std::filesystem::create_directories(path);
        ::chmod(path.c_str(), 0700);
        std::ofstream(path / "run.sh") << "#!/bin/sh\n" << body << "\n";
        ::chmod((path / "run.sh").c_str(), 0700);
        // The extra text is pasted into the JSON object after its last field, so it has to begin
        // with a comma, as in ,"recipe":{"mode":"AM"}. An empty one leaves just the name and the
        // executable.
        std::ofstream(path / "manifest.json")
            << R"({"name":")" << name << R"(","executable":"run.sh")" << extra << "}";
        ::chmod((path / "manifest.json").c_str(), 0600);
    }
    // Like scriptDecoder, but the program is /bin/cat, outside the decoder's directory. That is
    // enough for the start checks and for jobs without a key, and it is what gets the decoder
    // "foreign" refused.
    void decoder(const std::string& name, const std::string& extra) {
        const auto path = decoders / name;
        std::filesystem::create_directories(path);
        ::chmod(path.c_str(), 0700);
        std::ofstream(path / "manifest.json")
            << R"({"name":")" << name << R"(","executable":"/bin/cat")" << extra << "}";
        ::chmod((path / "manifest.json").c_str(), 0600);
    }
    // A job store over the fixture's session store, so the jobs' events arrive on this->store.
    // Allocator and recordings are shared pointers: a test may still change the allocator's answer
    // afterwards, but timings are copied here.
    std::shared_ptr<JobStore> withAllocator() {
        JobStoreConfig config;
        // A directory of its own, apart from the "store" directory in which RecordedFixture keeps
        // its records.
        config.storeDirectory = dir / "store2";
        config.timings = timings;
        config.allocator = allocator;
        config.recordings = recordings;
        config.kinds = kinds();
        auto store = JobStore::create(this->store, std::move(config));
        return store;
    }
    // Polls every 10 ms for up to 500 rounds, about 5 s. On a timeout it returns the job in
    // whatever state it is then, so a value alone does not prove the state was reached; callers
    // compare the state as well.
    std::optional<Job> waitForState(JobStore& jobs, const engine::JobID& id, v1::JobState state) {
        for (int i = 0; i < 500; ++i) {
            auto job = jobs.job(id);
            if (job && job->state() == state)
                return job;
            std::this_thread::sleep_for(10ms);
        }
        return jobs.job(id);
    }

    std::filesystem::path decoders;
    std::shared_ptr<KeyList> credentials = std::make_shared<KeyList>();
    std::shared_ptr<FakeAllocator> allocator = std::make_shared<FakeAllocator>();
    // Null unless a test sets it. A decode of a stored recording is then refused with "the daemon
    // keeps no recordings".
    std::shared_ptr<RecordingStore> recordings;
    std::shared_ptr<RecordStore> recordStore;
    std::shared_ptr<testing::CollectingSink> sink = std::make_shared<testing::CollectingSink>();
    DecodeRunner::ThreadStart startThread; // every thread of the jobs' decoders; a plain one when empty
    JobTimings timings = testing::quickTimings();
};

// Several decoders here break more than one rule, and the expected message shows which check comes
// first. A refusal is thrown out of startDecode itself, so no job exists whose state could carry
// it.
TEST(DecodeJobStart, ChecksRunInTheirOrderAndARefusalRegistersNothing) {
    DecodeJobFixture f;
    // Slot-aligned and also without its key: the answer has to be the one about the input mode, so
    // that check comes before the one of the credential.
    f.decoder("slotted", R"(,"input":{"mode":"SLOT_ALIGNED"},"credential_provider":"missing")");
    f.decoder("segiq", R"(,"input":{"mode":"SEGMENTED","signal":"SIGNAL_IQ"})");
    // Has neither a key nor a frequency; the expected CREDENTIAL_MISSING puts the key's check
    // before the frequency's.
    f.decoder("nokey", R"(,"credential_provider":"missing")");
    f.decoder("refused", R"(,"credential_provider":"rejected")");
    // No recipe at all, so only the request could name a frequency. In the last case it also gets
    // a bad device and a recording as its source, and the source decides: the error is about
    // recordings, not about the frequency or the device.
    f.decoder("nofreq", "");
    f.decoder("aprs", R"(,"recipe":{"frequencies_hz":[144390000, 144800000]})");
    // A manifest may name any program on the path; the key goes only to one in its own directory.
    f.decoder("foreign", R"(,"credential_provider":"unreachable","recipe":{"frequencies_hz":[1]})");
    // The message names the program with its links resolved; where /bin is a link to /usr/bin, a
    // plain "/bin/cat" would not match.
    const std::string cat = std::filesystem::canonical("/bin/cat").string();
    struct Case {
        std::string decoder;
        std::string deviceID;
        std::string source;
        std::string error; // code: message (target)
    };
    const std::vector<Case> cases = {
        {"nope", "", "", "DECODER_NOT_FOUND: no decoder named nope is installed (nope)"},
        {"slotted", "", "", "UNIMPLEMENTED: slot-aligned decoder input is not implemented in v0"},
        {"segiq", "", "", "UNIMPLEMENTED: segmented IQ decoder input is not implemented in v0"},
        {"nokey", "", "",
         "CREDENTIAL_MISSING: no missing key is set; add one with corv ai add missing (missing)"},
        {"refused", "", "",
         "CREDENTIAL_REJECTED: rejected refused the key: invalid api key; paste a working key with corv ai "
         "add "
         "rejected (rejected)"},
        {"foreign", "", "",
         "FAILED_PRECONDITION: foreign asks for the unreachable key, but its program " + cat +
             " lies outside its decoder directory; keys go only to a decoder's own program (foreign)"},
        {"nofreq", "", "",
         "INVALID_ARGUMENT: nofreq names no frequency of its own; say which with --freq (nofreq)"},
        {"aprs", "garbage", "", "DEVICE_NOT_FOUND: no such device (garbage)"},
        {"nofreq", "garbage", "corv://recordings/rec_x",
         "FAILED_PRECONDITION: the daemon keeps no recordings (corv://recordings/rec_x)"},
    };
    const auto jobs = f.withAllocator();
    for (const Case& c : cases) {
        v1::DecodeConfig config;
        config.set_decoder(c.decoder);
        config.set_device_id(c.deviceID);
        config.set_source_uri(c.source);
        // The whole text is compared, code, message and target together, so a check that fires out
        // of turn shows up even when it has the same code.
        try {
            jobs->startDecode(config, testing::client(), std::nullopt);
            ADD_FAILURE() << c.decoder << " started";
        } catch (const engine::EngineError& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
    }
    // One look after all the cases: a refused start leaves no job behind and has not asked for a
    // radio either.
    EXPECT_TRUE(jobs->snapshot().empty());
    EXPECT_TRUE(f.allocator->requests.empty());
}

// Follows the values from manifest and request into the allocator's request, once with the recipe
// supplying the frequency and once with the request overriding it.
TEST(DecodeJobStart, RegistersWithTheRecipesFirstFrequencyAndTheConfigAsGiven) {
    DecodeJobFixture f;
    f.decoder("aprs", R"(,"recipe":{"frequencies_hz":[144390000, 144800000],"bandwidth_hz":12500})");
    f.scriptDecoder("speech", "exec cat >/dev/null", R"(,"credential_provider":"unreachable","recipe":{"mode":"AM"})");
    const auto jobs = f.withAllocator();
    v1::DecodeConfig config;
    config.set_decoder("aprs");
    config.set_keep(true);
    config.set_take_over(true);
    const Job job = jobs->startDecode(config, testing::client(), std::nullopt);
    EXPECT_EQ(job.state(), v1::RUNNING);
    EXPECT_EQ(job.status_detail(), "starting");
    // The recipe's frequency goes to the allocator but is not written back into the job's config:
    // the request named none, so the field stays 0.
    EXPECT_EQ(job.decode().frequency_hz(), 0u);
    // Only the kept records are named. This decoder does not have segmented input, so no clips are
    // listed beside them.
    ASSERT_EQ(job.result_uris_size(), 1);
    EXPECT_EQ(job.result_uris(0), "corv://records/" + job.job_id());
    const auto id = *engine::JobID::fromString(job.job_id());
    // The allocator's refusal ends the job with its own words.
    const auto ended = f.waitForState(*jobs, id, v1::FAILED);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->status_detail(), "no radio is attached");
    EXPECT_EQ(ended->error().code(), "NO_DEVICE");
    // startDecode had already returned a running job; the allocator was asked after that, which is
    // why the refusal shows up as a failed job and not as an exception.
    ASSERT_EQ(f.allocator->requests.size(), 1u);
    // 144390000 is the first of the recipe's two frequencies and 12500 its bandwidth. NFM is used
    // as the recipe names no mode, the device stays open because the config has none, and the last
    // value is take_over.
    EXPECT_EQ(f.allocator->requests[0],
              (engine::ChannelRequest{144'390'000, 12'500, engine::DemodMode::nfm, std::nullopt, true}));

    // A key whose last check could not reach the provider still starts; the asked frequency wins.
    config.set_decoder("speech");
    config.set_frequency_hz(7'000'000);
    config.set_keep(false);
    config.set_take_over(false);
    const Job speech = jobs->startDecode(config, testing::client(), std::nullopt);
    EXPECT_EQ(speech.result_uris_size(), 0);
    f.waitForState(*jobs, *engine::JobID::fromString(speech.job_id()), v1::FAILED);
    ASSERT_EQ(f.allocator->requests.size(), 2u);
    // 7000000 comes from the request and AM from the recipe's mode. The recipe gives no bandwidth,
    // which reaches the allocator as 0.
    EXPECT_EQ(f.allocator->requests[1],
              (engine::ChannelRequest{7'000'000, 0, engine::DemodMode::am, std::nullopt, false}));
    jobs->cancelAll();
}

// Runs through client kinds to see who may have a job run a shell command. The kind decides, and
// resuming a job changes nothing: a resumed mcp job is refused just as a new one is, and a resumed
// cli job is allowed.
TEST(DecodeJobStart, OnlyThePeoplesOwnProgramsMaySetAShellNotifier) {
    DecodeJobFixture f;
    f.decoder("aprs", R"(,"recipe":{"frequencies_hz":[144390000]})");
    const auto jobs = f.withAllocator();
    struct Case {
        std::string kind;
        bool resumed;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"cli", false, true},      {"app", false, true},     {"mcp", false, false}, {"job", false, false},
        {"unknown", false, false}, {"daemon", false, false}, {"mcp", true, false},  {"cli", true, true},
    };
    for (const Case& c : cases) {
        v1::DecodeConfig config;
        config.set_decoder("aprs");
        config.mutable_notify()->set_shell("touch /tmp/pwned");
        // Empty for a new job. A value marks the start as a resumption, which must not be a way
        // round the check of the client's kind.
        std::optional<JobResumption> resuming;
        if (c.resumed)
            resuming = JobResumption{engine::JobID(), 1'700'000'000'000'000'000};
        const ClientContext by{"x_1", c.kind, ""};
        // Both outcomes are checked in one place: a start that succeeds must be an allowed case,
        // and an exception must belong to a forbidden one and point at the notify field.
        try {
            const Job job = jobs->startDecode(config, by, resuming);
            EXPECT_TRUE(c.allowed) << c.kind << " set a shell notifier";
            jobs->cancel(*engine::JobID::fromString(job.job_id()));
        } catch (const engine::EngineError& error) {
            EXPECT_FALSE(c.allowed) << c.kind << ": " << error.what();
            EXPECT_EQ(error.code(), "FAILED_PRECONDITION");
            EXPECT_EQ(error.target(), "notify");
        }
    }
    // A webhook or a desktop notification is anybody's.
    v1::DecodeConfig webhook;
    webhook.set_decoder("aprs");
    webhook.mutable_notify()->set_webhook("https://example.net/hook");
    // The same mcp client that may not set a shell command starts this job without an exception,
    // so the check looks at the sort of notifier and not at notify as a whole.
    EXPECT_NO_THROW(jobs->startDecode(webhook, ClientContext{"m_1", "mcp", ""}, std::nullopt));
    jobs->cancelAll();
}

// Catches a job between asking for its channel and getting it. The lease arrives after the cancel,
// so no runner will take it over, and the set-up itself has to give it back.
TEST(DecodeJobStart, ACancelDuringTheAllocationReleasesTheChannelAndStartsNoRunner) {
    DecodeJobFixture f;
    f.decoder("aprs", R"(,"recipe":{"frequencies_hz":[144390000]})");
    auto channel = std::make_shared<testing::FakeChannel>();
    auto lease = std::make_shared<testing::FakeLease>(channel);
    f.allocator->answer = std::shared_ptr<engine::ChannelLease>(lease);
    // Keeps the job's thread inside allocate, which is the moment this test is about.
    f.allocator->open = false;
    const auto jobs = f.withAllocator();
    v1::DecodeConfig config;
    config.set_decoder("aprs");
    const Job job = jobs->startDecode(config, testing::client(), std::nullopt);
    const auto id = *engine::JobID::fromString(job.job_id());
    // Without this the cancel could arrive before the job has asked, and the late lease would
    // never come about.
    ASSERT_TRUE(f.allocator->waitAsked());
    // On a thread of its own, because the main thread must stay free to open the allocator while
    // the cancel is under way.
    std::thread cancel([&] { jobs->cancel(id); });
    // Time for the cancel to take hold before the allocator answers; otherwise the lease might
    // reach a job that nobody has cancelled yet.
    std::this_thread::sleep_for(50ms);
    f.allocator->letGo();
    cancel.join();
    const auto ended = f.waitForState(*jobs, id, v1::CANCELLED);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->state(), v1::CANCELLED);
    EXPECT_EQ(ended->status_detail(), "cancelled");
    // The state can turn to CANCELLED before the late lease is given back, so the count is polled
    // for up to a second and then compared with exactly 1.
    for (int i = 0; i < 100 && lease->releases.load() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(lease->releases.load(), 1);
    // A runner would have added its sink to the channel.
    EXPECT_TRUE(channel->sinks().empty());
    jobs->cancelAll();
}

TEST(DecodeJobStart, ARunningJobReportsThroughTheStoreAndACancelFreesItsChannel) {
    DecodeJobFixture f;
    // A decoder that reads its input and has heard nothing yet.
    f.scriptDecoder("aprs", "exec cat >/dev/null", R"(,"recipe":{"frequencies_hz":[144390000]})");
    auto channel = std::make_shared<testing::FakeChannel>();
    auto lease = std::make_shared<testing::FakeLease>(channel);
    f.allocator->answer = std::shared_ptr<engine::ChannelLease>(lease);
    const auto jobs = f.withAllocator();
    v1::DecodeConfig config;
    config.set_decoder("aprs");
    const Job job = jobs->startDecode(config, testing::client(), std::nullopt);
    const auto id = *engine::JobID::fromString(job.job_id());
    bool running = false;
    // The state is RUNNING from registration on, so it does not show that the decoder is up. The
    // status text does, as it changes from "starting" once the runner reports.
    for (int i = 0; i < 500 && !running; ++i) {
        running = jobs->job(id)->status_detail() == "decoding with aprs: no records yet";
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(running);
    // The runner's one sink on the channel, through which the audio reaches the decoder.
    EXPECT_EQ(channel->sinks().size(), 1u);
    const auto cancelled = jobs->cancel(id);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->state(), v1::CANCELLED);
    EXPECT_EQ(cancelled->status_detail(), "cancelled");
    // Read without waiting: when cancel returns for a running job, the channel has been given back
    // and the sink taken off.
    EXPECT_EQ(lease->releases.load(), 1);
    EXPECT_TRUE(channel->sinks().empty());
    jobs->cancelAll();
}

// Calls setDecodeStatus directly on a job whose body only waits for its stop, so each change seen
// here comes from these reports and not from a decoder.
TEST(DecodeJobStart, RunnerReportsMapOntoTheJob) {
    testing::JobFixture f;
    const Job job =
        f.startDecode(false, [](std::stop_token stop, const engine::JobID&) { testing::waitForStop(stop); });
    const auto id = *engine::JobID::fromString(job.job_id());
    setDecodeStatus(*f.jobs, id, v1::DEGRADED,
                    "the decoder exited (status 1); restarting in 1 s (restart 1)");
    EXPECT_EQ(f.jobs->job(id)->state(), v1::DEGRADED);
    setDecodeStatus(*f.jobs, id, v1::RUNNING, "decoding with aprs: no records yet");
    EXPECT_EQ(f.jobs->job(id)->status_detail(), "decoding with aprs: no records yet");
    setDecodeStatus(*f.jobs, id, v1::FAILED, "aprs did not read its stream descriptor");
    const auto failed = f.jobs->job(id);
    EXPECT_EQ(failed->state(), v1::FAILED);
    // A failed report carries only a text. The mapping supplies the code DECODER_FAILED and uses
    // the text as the error's message.
    EXPECT_EQ(failed->error().code(), "DECODER_FAILED");
    EXPECT_EQ(failed->error().message(), "aprs did not read its stream descriptor");
    // The first ending wins.
    setDecodeStatus(*f.jobs, id, v1::RUNNING, "later");
    EXPECT_EQ(f.jobs->job(id)->state(), v1::FAILED);
}

const std::string kRecordedCapture = "cap_01JBZ2Q7R8S9T0V1W2X3Y4Z5A6";
// Capture samples per second. The recorded parts below are laid out in these units, not in audio
// samples.
constexpr std::uint64_t kRecordedRate = 2'400'000;

// Recordings in a store of their own: finished audio of two parts with three anchors, one still
// being written, and one of raw IQ.
struct RecordedFixture : DecodeJobFixture {
    RecordedFixture() {
        testing::useUTC();
        // Set in the constructor, before a test calls withAllocator, so the job store gets both
        // stores.
        recordings = std::make_shared<RecordingStore>(dir / "recordings");
        recordStore = std::make_shared<RecordStore>(dir / "store", 1u << 30, 0);
        finished = record(true);
        running = record(false);
        iq = testing::newJobID();
        // Finished at once with no parts: the refusal depends on the manifest's kind, so no
        // samples are needed.
        PartWriter writer(dir / ("recordings/" + iq), testing::iqManifest(iq), kRecordedCapture, 0);
        writer.finish("duration", 0);
    }
    // Writes one audio recording and returns its id. Without finish the writer just goes out of
    // scope, and the recording then counts as still recording.
    std::string record(bool finish) {
        const auto id = testing::newJobID();
        PartWriter writer(dir / ("recordings/" + id), testing::audioManifest(id), kRecordedCapture,
                          162'550'000);
        // The anchors lie at samples 0, 50000 and 100000, with host times 0, 1000 and 2000 ns
        // after the base and drifts of 0, 0.5 and 1. Being all different, they show in the sidecar
        // whether one was lost or swapped.
        for (std::uint64_t i = 0; i < 3; ++i)
            writer.noteAnchor(
                {testing::marchHostNs + static_cast<std::int64_t>(i) * 1000, kRecordedRate, 0.5 * i},
                kRecordedCapture, i * 50'000);
        // 4800 audio samples for a part of 240000 capture samples, which is 50 to 1: a tenth of a
        // second at 2.4 MHz and at 48 kHz.
        const std::vector<float> audio(4800, 0.25F);
        // Part one covers capture samples 0 to 240000 and part two 500000 to 740000. The hole
        // between them lets a sample index tell the parts apart.
        for (std::uint64_t part = 0; part < 2; ++part) {
            writer.openPart(part * 500'000);
            writer.append(std::span<const float>(audio));
            writer.closePart(part * 500'000 + 240'000);
        }
        if (finish)
            writer.finish("duration", 740'000);
        return id;
    }

    std::string finished, running, iq;
};

TEST(StoredDecodeJobs, ARecordingThatCannotBeDecodedIsRefusedBeforeAnythingIsRegistered) {
    RecordedFixture f;
    f.decoder("aprs", "");
    // Both this and the next decoder ask for a signal that a stored recording does not provide
    // here. The expected messages speak of the decoder, whichever recording is named.
    f.decoder("iqstat", R"(,"input":{"signal":"SIGNAL_IQ"})");
    f.decoder("ais", R"(,"input":{"tap":"TAP_DEMOD"})");
    const std::string uri = "corv://recordings/" + f.finished;
    struct Case {
        std::string decoder;
        std::string source;
        std::string error;
    };
    // The cases cover the ways a source can be wrong: a single part in place of the whole, an IQ
    // recording, one still being written, an unknown id, and decoders whose input does not suit a
    // stored recording.
    const std::vector<Case> cases = {
        {"aprs", uri + "/1",
         "INVALID_ARGUMENT: " + uri + "/1 names one part; a decoder reads the whole recording, " + uri +
             " (" + uri + "/1)"},
        {"aprs", "corv://recordings/" + f.iq,
         "UNIMPLEMENTED: decoding an IQ recording is not implemented in v0"},
        {"aprs", "corv://recordings/" + f.running,
         "FAILED_PRECONDITION: corv://recordings/" + f.running +
             " is still recording; decode it once its job has ended (corv://recordings/" + f.running + ")"},
        {"aprs", "corv://recordings/job_01JBZ2Q7R8S9T0V1W2X3Y4Z5A7",
         "JOB_NOT_FOUND: no such job (job_01JBZ2Q7R8S9T0V1W2X3Y4Z5A7)"},
        // Refused before the recording is even looked up.
        {"iqstat", "corv://recordings/nothing",
         "UNIMPLEMENTED: an IQ decoder on a stored recording is not implemented in v0"},
        {"ais", uri,
         "UNIMPLEMENTED: a decoder of the demodulator's raw output on a stored recording is not implemented "
         "in v0"},
    };
    const auto jobs = f.withAllocator();
    for (const Case& c : cases) {
        v1::DecodeConfig config;
        config.set_decoder(c.decoder);
        config.set_source_uri(c.source);
        try {
            jobs->startDecode(config, testing::client(), std::nullopt);
            ADD_FAILURE() << c.source << " started";
        } catch (const engine::EngineError& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
    }
    // As with live jobs, a refusal leaves no job, and a stored recording gives no reason to ask
    // for a radio.
    EXPECT_TRUE(jobs->snapshot().empty());
    EXPECT_TRUE(f.allocator->requests.empty());
}

// The decoder's records are prepared in a file, so their sample indexes are known and the parts
// they must be matched to can be worked out beforehand.
TEST(StoredDecodeJobs, AKeptJobReadsTheWholeRecordingAndFilesItsRecordsWithTheRecordingsAnchors) {
    RecordedFixture f;
    // One record in each part, then the rest of the input.
    std::string records;
    // 1000 falls into part one (0 to 240000) and 501000 into part two (500000 to 740000), so each
    // record has a different clip.
    for (const std::uint64_t at : {1'000u, 501'000u}) {
        v1::DecodeRecord record;
        record.mutable_time()->set_sample_index(at);
        record.set_raw("at " + std::to_string(at));
        // Each record is framed with its own length, so two of them can stand one after the other
        // in the file and still be told apart.
        records += delimitedBytes(record);
    }
    std::ofstream(f.dir / "records.bin", std::ios::binary) << records;
    // The script prints both records and then reads its input to the end. Leaving earlier would
    // break the pipe while the recording is still being fed to it.
    f.scriptDecoder("aprs", "cat '" + f.dir / "records.bin" + "'\ncat >/dev/null",
                    R"(,"recipe":{"frequencies_hz":[144390000]})");
    const auto jobs = f.withAllocator();
    v1::DecodeConfig config;
    config.set_decoder("aprs");
    config.set_source_uri("corv://recordings/" + f.finished);
    config.set_keep(true);
    const Job job = jobs->startDecode(config, testing::client(), std::nullopt);
    // The recording is the job's source and not its result, so only the records are listed.
    EXPECT_EQ(std::vector<std::string>(job.result_uris().begin(), job.result_uris().end()),
              std::vector<std::string>{"corv://records/" + job.job_id()});
    const auto id = *engine::JobID::fromString(job.job_id());
    // A job on a recording ends by itself when the input is used up, as COMPLETED; no cancel is
    // needed.
    const auto ended = f.waitForState(*jobs, id, v1::COMPLETED);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->state(), v1::COMPLETED) << ended->status_detail();
    EXPECT_EQ(ended->status_detail(), "read corv://recordings/" + f.finished + ": 2 records");
    EXPECT_FALSE(ended->has_error());
    EXPECT_TRUE(f.allocator->requests.empty());

    const auto published = f.sink->records();
    ASSERT_EQ(published.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // Numbering starts at 1, as do the part numbers in clip_uri: the record at 1000 points to
        // /1 and the one at 501000 to /2.
        EXPECT_EQ(published[i].seq(), i + 1);
        // The decoder gave only a sample index; the capture's id is filled in from the recording.
        EXPECT_EQ(published[i].time().capture_id(), kRecordedCapture);
        EXPECT_EQ(published[i].clip_uri(), "corv://recordings/" + f.finished + "/" + std::to_string(i + 1));
    }
    // The sidecar is read from disk and parsed, so this checks what was filed and not what the job
    // holds in memory.
    const auto sidecarText = readTextFile(f.dir / ("store/records/" + job.job_id() + ".json"));
    ASSERT_TRUE(sidecarText);
    std::string error;
    const auto parsed = RecordSidecar::parse(*sidecarText, error);
    ASSERT_TRUE(parsed) << error;
    const RecordSidecar& sidecar = *parsed;
    EXPECT_EQ(sidecar.count, 2u);
    EXPECT_EQ(sidecar.captureID, kRecordedCapture);
    // The anchors must be the recording's own, all three and in order: they tie the records'
    // sample indexes to host time.
    ASSERT_EQ(sidecar.anchors.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sidecar.anchors[i].hostTimeNs, testing::marchHostNs + static_cast<std::int64_t>(i) * 1000);
        EXPECT_EQ(sidecar.anchors[i].fromSample, i * 50'000);
        EXPECT_EQ(sidecar.anchors[i].driftPpm, 0.5 * static_cast<double>(i));
    }
    jobs->cancelAll();
}

// An IQ lease without a capture engine behind it. A job can be set up and given back on it, but no
// samples flow.
class FakeIQLease final : public engine::CaptureIQLease {
public:
    engine::CaptureID captureID() const override { return id_; }
    // Rate and centre match the recipe that the IQ test writes, so the lease looks like a proper
    // answer to its request.
    std::uint64_t sampleRateHz() const override { return 2'048'000; }
    std::uint64_t centerHz() override { return 100'000'000; }
    std::shared_ptr<engine::CaptureEngine> capture() const override { return nullptr; }
    void release() override { ++releases; }
    // Atomic because the job releases the lease on its own thread while the test polls the count.
    std::atomic<int> releases{0};

private:
    const engine::CaptureID id_;
};

TEST(DecodeJobStart, AnIQJobCancelledDuringItsAllocationStartsNoRunnerAndAStartedOneFreesItsCapture) {
    DecodeJobFixture f;
    f.decoder(
        "iqstat",
        R"(,"input":{"signal":"SIGNAL_IQ"},"recipe":{"frequencies_hz":[100000000],"sample_rate":2048000})");
    // The first round cancels while the allocator holds its answer, the second once the decoder
    // runs. In both the lease must come back exactly once.
    for (const bool cancelFirst : {true, false}) {
        SCOPED_TRACE(cancelFirst);
        auto lease = std::make_shared<FakeIQLease>();
        f.allocator->answer = std::shared_ptr<engine::CaptureIQLease>(lease);
        // Has to be set in each round, since letGo in the first one leaves the allocator open.
        f.allocator->open = !cancelFirst;
        // The allocator outlives the round. With the old request still listed, waitAsked would
        // return too early and the count of 1 below would be wrong.
        f.allocator->iqRequests.clear();
        const auto jobs = f.withAllocator();
        v1::DecodeConfig config;
        config.set_decoder("iqstat");
        const Job job = jobs->startDecode(config, testing::client(), std::nullopt);
        const auto id = *engine::JobID::fromString(job.job_id());
        ASSERT_TRUE(f.allocator->waitAsked());
        ASSERT_EQ(f.allocator->iqRequests.size(), 1u);
        EXPECT_EQ(f.allocator->iqRequests[0].frequencyHz, 100'000'000u);
        EXPECT_EQ(f.allocator->iqRequests[0].sampleRateHz, 2'048'000u);
        if (cancelFirst) {
            std::thread cancel([&] { jobs->cancel(id); });
            std::this_thread::sleep_for(50ms);
            f.allocator->letGo();
            cancel.join();
        } else {
            bool running = false;
            for (int i = 0; i < 500 && !running; ++i) {
                running = jobs->job(id)->status_detail() == "decoding with iqstat: no records yet";
                std::this_thread::sleep_for(10ms);
            }
            EXPECT_TRUE(running) << jobs->job(id)->status_detail();
            jobs->cancel(id);
        }
        const auto ended = f.waitForState(*jobs, id, v1::CANCELLED);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->state(), v1::CANCELLED);
        for (int i = 0; i < 100 && lease->releases.load() == 0; ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(lease->releases.load(), 1);
        jobs->cancelAll();
    }
}

// First checks the URIs that started jobs list, then the rule behind the clips on its own, over
// sources and inputs that the first half does not start.
TEST(DecodeJobStart, ALiveSegmentedAudioJobNamesItsClipsAmongItsResults) {
    DecodeJobFixture f;
    f.decoder("speech", R"(,"input":{"mode":"SEGMENTED"},"recipe":{"frequencies_hz":[146520000]})");
    f.decoder("aprs", R"(,"recipe":{"frequencies_hz":[144390000]})");
    struct Case {
        std::string decoder;
        bool keep;
        std::vector<std::string> uris; // after the job id
    };
    // Records depend on keep and clips on segmented input, independently of each other. When both
    // apply, the records come first.
    const std::vector<Case> cases = {
        {"speech", true, {"corv://records/", "corv://recordings/"}},
        {"speech", false, {"corv://recordings/"}},
        {"aprs", true, {"corv://records/"}},
        {"aprs", false, {}},
    };
    const auto jobs = f.withAllocator();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decoder + (c.keep ? " kept" : ""));
        v1::DecodeConfig config;
        config.set_decoder(c.decoder);
        config.set_keep(c.keep);
        // The allocator refuses these jobs, but the URIs are settled when a job is registered, so
        // the returned job already has them.
        const Job job = jobs->startDecode(config, testing::client(), std::nullopt);
        std::vector<std::string> expected;
        for (const std::string& uri : c.uris)
            expected.push_back(uri + job.job_id());
        EXPECT_EQ(std::vector<std::string>(job.result_uris().begin(), job.result_uris().end()), expected);
    }
    jobs->cancelAll();

    struct Manifest {
        std::string source;
        v1::InputMode mode;
        v1::DecoderSignal signal;
        bool clips;
    };
    // Clips need all three: no stored source, segmented input, and a signal that is not IQ. Each
    // of the last three rows breaks just one of these. An unspecified signal counts as audio.
    const std::vector<Manifest> manifests = {
        {"", v1::SEGMENTED, v1::SIGNAL_AUDIO, true},
        {"", v1::SEGMENTED, v1::DECODER_SIGNAL_UNSPECIFIED, true},
        {"corv://recordings/rec_x", v1::SEGMENTED, v1::SIGNAL_AUDIO, false},
        {"", v1::CONTINUOUS, v1::SIGNAL_AUDIO, false},
        {"", v1::SEGMENTED, v1::SIGNAL_IQ, false},
    };
    for (const Manifest& m : manifests) {
        v1::DecodeConfig config;
        config.set_source_uri(m.source);
        v1::DecoderManifest manifest;
        manifest.mutable_input()->set_mode(m.mode);
        manifest.mutable_input()->set_signal(m.signal);
        EXPECT_EQ(writesClips(config, manifest), m.clips) << m.source << " " << m.mode << " " << m.signal;
    }
}

// A segmented decoder needs a squelch to cut its input into transmissions. One that is set is
// kept, a missing one is measured, and a measurement without readings leaves it off and marks the
// job as degraded.
TEST(DecodeJobStart, ASegmentedDecoderGetsASquelchThatOpensAndClosesUnlessOneIsSet) {
    struct Case {
        std::string name;
        double squelch;   // the channel's before the job
        bool heard;       // the channel's meter gives readings of -60 dBFS at 10 dB SNR
        double after;     // NaN: still off
        v1::JobState state;
        std::string detail;
    };
    // NaN stands for a squelch that is off. It is not equal to itself, so the check at the end
    // uses isnan for this case.
    const double off = std::numeric_limits<double>::quiet_NaN();
    // Readings of -60 at 10 dB SNR put the noise at about -70, and the measured squelch comes out
    // at -60. The first case has the same readings and keeps its -50, so nothing was measured over
    // it.
    const std::vector<Case> cases = {
        {"a squelch already set stays", -50, true, -50, v1::RUNNING, "decoding with speech: no records yet"},
        {"one is measured above the noise floor", off, true, -60, v1::RUNNING,
         "decoding with speech: no records yet"},
        {"nothing heard leaves it off", off, false, off, v1::DEGRADED, "no level measured; squelch left as it was"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeJobFixture f;
        f.scriptDecoder("speech", "exec cat >/dev/null",
                        R"(,"input":{"mode":"SEGMENTED"},"recipe":{"frequencies_hz":[146520000]})");
        engine::ChannelConfig settings;
        settings.squelchDB = c.squelch;
        auto channel = std::make_shared<testing::FakeChannel>(settings);
        auto lease = std::make_shared<testing::FakeLease>(channel);
        f.allocator->answer = std::shared_ptr<engine::ChannelLease>(lease);
        // Readings keep coming every millisecond, as the test cannot know when the job starts to
        // listen. Without a body the thread stands for a channel that gives no level; otherwise
        // its destructor stops and joins it.
        std::jthread meter;
        if (c.heard)
            meter = std::jthread([channel](std::stop_token stop) {
                while (!stop.stop_requested()) {
                    channel->meter(-60, 10);
                    std::this_thread::sleep_for(1ms);
                }
            });
        const auto jobs = f.withAllocator();
        v1::DecodeConfig config;
        config.set_decoder("speech");
        const Job job = jobs->startDecode(config, testing::client(), std::nullopt);
        const auto id = *engine::JobID::fromString(job.job_id());
        const auto running = f.waitForState(*jobs, id, c.state);
        ASSERT_TRUE(running);
        // RUNNING is already true at registration, so waiting for the state does not prove that
        // the set-up is over. The detail does, and only then is the squelch read.
        EXPECT_TRUE(testing::eventually([&] { return jobs->job(id)->status_detail() == c.detail; }));
        const double now = channel->config().squelchDB;
        if (std::isnan(c.after))
            EXPECT_TRUE(std::isnan(now)) << now;
        else
            EXPECT_EQ(now, c.after);
        jobs->cancel(id);
        EXPECT_EQ(lease->releases.load(), 1);
        jobs->cancelAll();
    }
}

// Whether `log` takes the line `message` within 10 s.
bool loggedSoon(const engine::ScopedLogCapture& log, const std::string& message) {
    return testing::eventually(
        [&] {
            for (const auto& line : log.lines())
                if (line.message == message)
                    return true;
            return false;
        },
        10s);
}

// Deletes a key that two jobs use, one running and one in its set-up. The running job's stop frees
// the other to go on, so that its set-up ends while the deletion is still at work; both must
// nevertheless end with the same error.
TEST(DecodeJobKey, DeletingTheKeyFailsAJobStillSettingUpAsItFailsARunningOne) {
    struct Case {
        std::string name;
        bool measuring; // held while it measures the noise floor; else while it waits for its radio
    };
    const std::vector<Case> cases = {{"waiting for its radio", false}, {"measuring the noise floor", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeJobFixture f;
        f.scriptDecoder(
            "speech", "exec cat >/dev/null",
            R"(,"credential_provider":"openai","input":{"mode":"SEGMENTED"},"recipe":{"frequencies_hz":[146520000]})");
        auto channel = std::make_shared<testing::FakeChannel>(); // no squelch: one is measured
        auto lease = std::make_shared<testing::FakeLease>(channel);
        f.allocator->answer = std::shared_ptr<engine::ChannelLease>(lease);
        std::latch measuring(1);
        std::latch letGo(1);
        // Lets only the first subscription be held. Later ones pass, and the latch, made for one
        // count, is not counted down again.
        std::atomic<bool> once{false};
        if (c.measuring) {
            // The job is stopped inside its set-up, after it has its channel and before it hears
            // any level.
            channel->beforeSubscribe = [&] {
                if (once.exchange(true))
                    return;
                measuring.count_down();
                letGo.wait();
            };
        } else {
            f.allocator->open = false;
        }
        const auto jobs = f.withAllocator();

        // The running one: its decoder's stop lets the other go on with its set-up, and returns only
        // once that set-up has given its channel back, as a real decoder's seconds-long stop gives it
        // the time to.
        JobRegistration registration;
        registration.job.mutable_decode()->set_decoder("speech");
        registration.credentialProvider = "openai";
        const Job running =
            jobs->registerJob(std::move(registration), testing::client(),
                              [](std::stop_token stop, const engine::JobID&) { testing::waitForStop(stop); });
        // Stands in for the decoder's stop. It opens both gates, whichever one is in use this
        // round, and waits until the set-up's lease is back.
        ASSERT_TRUE(jobs->setDecodeRunner(
            testing::JobFixture::idOf(running), std::make_shared<testing::StopHook>([&] {
                letGo.count_down();
                f.allocator->letGo();
                testing::eventually([&] { return lease->releases.load() == 1; }, 10s);
            })));

        v1::DecodeConfig config;
        config.set_decoder("speech");
        const Job settingUp = jobs->startDecode(config, testing::client(), std::nullopt);
        const auto id = testing::JobFixture::idOf(settingUp);
        if (c.measuring) {
            // Once the latch falls, the set-up is known to be in the measurement, and the status
            // must already say so.
            measuring.wait();
            EXPECT_EQ(jobs->job(id)->status_detail(), "measuring the noise floor");
        } else {
            ASSERT_TRUE(f.allocator->waitAsked());
        }

        // No polling after this for the states: both jobs must be FAILED by the time endJobs
        // returns.
        jobs->endJobs("openai");
        for (const Job& job : {running, settingUp}) {
            SCOPED_TRACE(job.job_id());
            const auto now = jobs->job(testing::JobFixture::idOf(job));
            EXPECT_EQ(now->state(), v1::FAILED) << now->status_detail();
            EXPECT_EQ(now->error().code(), "CREDENTIAL_MISSING");
            EXPECT_EQ(now->status_detail(), "no openai key is set; add one with corv ai add openai");
        }
        EXPECT_TRUE(testing::eventually([&] { return lease->releases.load() == 1; }))
            << "the job setting up gives its channel back";
        jobs->cancelAll();
    }
}

// A lease on a channel the session holds, heard through a fake engine the test drives; giving it back
// removes the channel from the session, as the allocator's lease does.
class SessionChannelLease final : public engine::ChannelLease {
public:
    // The id names a channel that exists in the session, while the audio side is the fake one.
    // Events therefore come from the session, and the test controls the levels.
    SessionChannelLease(std::shared_ptr<SessionStore> session, engine::ChannelID id,
                        engine::CaptureID capture, std::shared_ptr<testing::FakeChannel> channel)
        : session_(std::move(session)), id_(id), capture_(capture), channel_(std::move(channel)) {}
    engine::ChannelID channelID() const override { return id_; }
    engine::CaptureID captureID() const override { return capture_; }
    std::shared_ptr<engine::ChannelEngine> engine() const override { return channel_; }
    // The channel is removed before the count goes up, so a test that sees 1 knows the removal has
    // been made.
    void release() override {
        session_->destroyChannel(id_, ClientContext::daemon(), false);
        ++releases;
    }

    std::atomic<int> releases{0};

private:
    const std::shared_ptr<SessionStore> session_;
    const engine::ChannelID id_;
    const engine::CaptureID capture_;
    const std::shared_ptr<testing::FakeChannel> channel_;
};

// The key is deleted while a job measures its channel's noise floor: the set-up still sets the
// squelch and gives the channel back, and all of that comes before the job's FAILED event, so a
// watcher sees nothing of the job's channel after the job's end. A set-up that does not stop within
// the bound does not hold the deletion: the job ends then, and stays as it ended.
TEST(DecodeJobKey, DeletingTheKeyEndsAJobSettingUpOnlyAfterItsSetUpHasStopped) {
    struct Case {
        const char* what;
        bool heldPastTheBound;
    };
    // In the first case the order of events must come from the set-up having stopped; in the
    // second the bound runs out while it is held, and the job ends first.
    for (const Case c : {Case{"the set-up stops", false}, Case{"the set-up is held past the bound", true}}) {
        SCOPED_TRACE(c.what);
        DecodeJobFixture f;
        // 60 s is far longer than the test takes, so the bound plays no part there; 200 ms passes
        // while the set-up is held. It must be set before withAllocator copies the timings.
        f.timings.overrule = c.heldPastTheBound ? 200ms : 60s;
        f.scriptDecoder(
            "speech", "exec cat >/dev/null",
            R"(,"credential_provider":"openai","input":{"mode":"SEGMENTED"},"recipe":{"frequencies_hz":[146520000]})");
        const auto radio = f.attachFileRadio("radio.cf32");
        // Capture and channel are made in the session itself, so that setting the squelch and
        // removing the channel are published as events.
        const engine::CaptureID capture =
            f.store->createCapture(radio.id, f.center, f.rate, testing::client()).id;
        const std::string channelID =
            f.store->createChannel(capture, testing::nfmChannel(), testing::client()).channel_id();
        auto channel = std::make_shared<testing::FakeChannel>(); // no squelch: one is measured
        auto lease = std::make_shared<SessionChannelLease>(f.store, *engine::ChannelID::fromString(channelID),
                                                           capture, channel);
        f.allocator->answer = std::shared_ptr<engine::ChannelLease>(lease);
        std::latch measuring(1);
        std::latch letGo(1);
        std::atomic<bool> once{false};
        channel->beforeSubscribe = [&] {
            if (once.exchange(true))
                return;
            measuring.count_down();
            letGo.wait();
        };
        // Readings enough for a level at once, so the squelch is set and published.
        channel->onSubscribed = [&] {
            for (int i = 0; i < 5; ++i)
                channel->meter(-80, 10);
        };
        const auto jobs = f.withAllocator();
        // Opened before the job starts, so nothing that happens to its channel is missed.
        const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);

        v1::DecodeConfig config;
        config.set_decoder("speech");
        const Job job = jobs->startDecode(config, testing::client(), std::nullopt);
        const auto id = testing::JobFixture::idOf(job);
        measuring.wait();

        // Must be there before the deletion starts, as the test waits for the line it logs.
        engine::ScopedLogCapture log(spdlog::level::info);
        std::jthread deleting([&] { jobs->endJobs("openai"); });
        // The join comes first here, with the set-up still held: that endJobs returns at all shows
        // that it gave up waiting at its bound.
        if (c.heldPastTheBound) {
            deleting.join();
            EXPECT_EQ(jobs->job(id)->state(), v1::FAILED) << "the deletion did not end the job at its bound";
        } else {
            // Shows that the deletion is under way before the set-up may go on. Otherwise the
            // set-up could be finished first, and the order of the events would say nothing about
            // waiting.
            ASSERT_TRUE(loggedSoon(log, "ending " + job.job_id() + ": the openai key it uses was deleted"));
        }
        letGo.count_down();
        if (deleting.joinable())
            deleting.join();
        // When the set-up was held past the bound, it finishes only now, after the job's end, and
        // still has to give back its channel.
        ASSERT_TRUE(testing::eventually([&] { return lease->releases.load() == 1; }, 10s))
            << "the set-up gives its channel back";
        EXPECT_EQ(channel->config().squelchDB, -80);

        // The job's states and the channel's changes, as a watcher saw them.
        std::vector<std::string> seen;
        // Drained only after the deletion is joined and the lease is back, so the events from both
        // sides have been published. The job's RUNNING events are left out, as only its end
        // matters for the order.
        for (const auto& event : testing::drain(events)) {
            if (event->has_job() && event->job().job_id() == job.job_id() &&
                event->job().state() != v1::RUNNING)
                seen.push_back(v1::JobState_Name(event->job().state()));
            else if (event->has_channel() && event->channel().channel_id() == channelID)
                seen.push_back(event->channel().state() == 0 ? "removed" : "changed");
        }
        // Either way the squelch change comes before the removal. Only the place of FAILED moves:
        // last when the deletion waited for the set-up, first when it did not.
        const std::vector<std::string> expected =
            c.heldPastTheBound ? std::vector<std::string>{"FAILED", "changed", "removed"}
                               : std::vector<std::string>{"changed", "removed", "FAILED"};
        EXPECT_EQ(seen, expected);
        const auto now = jobs->job(id);
        // In the held case the set-up ran on after the failure, and its own ending must not
        // replace the error already given.
        EXPECT_EQ(now->state(), v1::FAILED);
        EXPECT_EQ(now->error().code(), "CREDENTIAL_MISSING");
        EXPECT_EQ(now->status_detail(), "no openai key is set; add one with corv ai add openai");
        jobs->cancelAll();
    }
}

// A process at its thread limit, or out of memory for a thread's state, while a segmented job sets up:
// the notifier's worker or the clips' recorder cannot start. The job fails in words that say so, its
// clips and its channel are given back, and no plug-in runs.
TEST(DecodeJobThreads, AJobWhoseNotifierOrClipRecorderCannotStartFailsAndGivesItsChannelBack) {
    struct Case {
        std::string which;
        int refused; // the start of the seam, counted from 1
        bool notifies;
        testing::Refusal how;
    };
    // The number is the thread start to refuse. With a notifier, its worker is the first start;
    // without one, the runner's thread is the first and the recorder the second.
    const std::vector<Case> cases = {
        {"notifier", 1, true, testing::Refusal::threadLimit},
        {"notifier", 1, true, testing::Refusal::outOfMemory},
        // The runner's own thread is the first start, its clips' recorder the second.
        {"clip recorder", 2, false, testing::Refusal::threadLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which + (c.how == testing::Refusal::outOfMemory ? " out of memory" : ""));
        DecodeJobFixture f;
        // The script's first act is to create this file, so its absence at the end shows that the
        // plug-in did not run.
        const std::string ran = f.dir / "ran";
        f.scriptDecoder("seg", "touch '" + ran + "'\nexec cat >/dev/null",
                        R"(,"input":{"mode":"SEGMENTED"},"recipe":{"frequencies_hz":[146520000]})");
        // The clips' recorder needs a store to write to; it is set before the job store is built,
        // like startThread below.
        f.recordings = std::make_shared<RecordingStore>(f.dir / "recordings");
        f.startThread = testing::threadLimitAt(c.refused, c.how);
        const auto radio = f.attachFileRadio("radio.cf32");
        const engine::CaptureID capture =
            f.store->createCapture(radio.id, f.center, f.rate, testing::client()).id;
        const std::string channelID =
            f.store->createChannel(capture, testing::nfmChannel(), testing::client()).channel_id();
        engine::ChannelConfig settings;
        settings.squelchDB = -60; // set already: nothing is measured
        auto lease =
            std::make_shared<SessionChannelLease>(f.store, *engine::ChannelID::fromString(channelID), capture,
                                                  std::make_shared<testing::FakeChannel>(settings));
        f.allocator->answer = std::shared_ptr<engine::ChannelLease>(lease);
        const auto jobs = f.withAllocator();

        v1::DecodeConfig config;
        config.set_decoder("seg");
        if (c.notifies)
            config.mutable_notify()->set_macos_notification(true);
        const Job job = jobs->startDecode(config, testing::client(), std::nullopt);
        const auto ended = f.waitForState(*jobs, testing::JobFixture::idOf(job), v1::FAILED);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->state(), v1::FAILED);
        EXPECT_EQ(ended->status_detail(), testing::threadLimitDetail(c.which, c.how));
        EXPECT_EQ(ended->error().code(), "DECODER_FAILED");
        EXPECT_TRUE(testing::eventually([&] { return lease->releases.load() == 1; }, 10s))
            << "the channel is given back once";
        // The session no longer knows the channel, so it was really removed and not merely counted
        // as released.
        EXPECT_FALSE(f.store->channelProto(*engine::ChannelID::fromString(channelID)));
        jobs->cancelAll();
        // Counted again after cancelAll: a job that has already failed must not give its channel
        // back a second time.
        EXPECT_EQ(lease->releases.load(), 1);
        EXPECT_FALSE(std::filesystem::exists(ran)) << "a plug-in ran";
    }
}

// A channel lease on a capture the session knows, whose feeder can be held: once armed, the decode
// runner's feeder thread stops in its first look at the capture's id until let go.
class HeldFeederLease final : public engine::ChannelLease {
public:
    // Needs the capture's real id from the session, because the blocks the test writes are stamped
    // with it.
    HeldFeederLease(std::shared_ptr<testing::FakeChannel> channel, engine::CaptureID capture)
        : channel_(std::move(channel)), capture_(std::move(capture)) {}
    engine::ChannelID channelID() const override { return channel_->id(); }
    engine::CaptureID captureID() const override {
        // Only a thread with the feeder's name prefix can be held here. Others asking for the id,
        // such as the one that sets the job up, pass without touching the lock.
        if (engine::testing::currentThreadName().starts_with("dec.f.")) {
            std::unique_lock lock(mutex_);
            if (armed_) {
                // Cleared as the hold begins, so one call of arm holds one look and the feeder
                // runs freely afterwards.
                armed_ = false;
                held_ = true;
                changed_.notify_all();
                // The wait gives up the mutex, so waitHeld and letGo can take it while the feeder
                // is parked.
                changed_.wait(lock, [&] { return !held_; });
            }
        }
        return capture_;
    }
    std::shared_ptr<engine::ChannelEngine> engine() const override { return channel_; }
    void release() override { ++releases; }

    // Has to come before the block that wakes the feeder; otherwise the feeder may already be past
    // its look at the id.
    void arm() {
        std::lock_guard lock(mutex_);
        armed_ = true;
    }
    // False if the feeder has not come by within 20 s. Both directions share one condition
    // variable, hence notify_all throughout.
    bool waitHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return held_; });
    }
    void letGo() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }

    // Public and atomic, like the counts of the other leases, so it can be read while the job's
    // threads run.
    std::atomic<int> releases{0};

private:
    const std::shared_ptr<testing::FakeChannel> channel_;
    const engine::CaptureID capture_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable bool armed_ = false;
    mutable bool held_ = false;
};

// The record job's ring test run against a decode job: its feeder held up (no core for it) while the
// capture's thread catches up with all its ring kept, the decoder still gets every sample of it, in
// order and without a gap.
TEST(DecodeAudioRing, AFeederHeldUpWhileTheCaptureCatchesUpLosesNoAudio) {
    DecodeJobFixture f;
    // The script creates this file only after it has enlarged its pipe, so waiting for it keeps
    // the test from writing audio into a small one.
    const std::string ready = f.dir / "ready";
    // The script copies its input here and flushes after each chunk, so the test can follow it
    // while the job runs.
    const std::string input = f.dir / "input";
    // The plug-in's pipe takes all the feeder writes at once, so only the ring can lose audio.
    f.scriptDecoder("aprs",
                    "exec python3 -c '\n"
                    "import fcntl, os, sys\n"
                    "fcntl.fcntl(0, 1031, 1 << 20)  # F_SETPIPE_SZ\n"
                    "open(sys.argv[1], \"w\").close()\n"
                    "with open(sys.argv[2], \"wb\") as out:\n"
                    "    while chunk := os.read(0, 1 << 16):\n"
                    "        out.write(chunk)\n"
                    "        out.flush()\n"
                    "' '" +
                        ready + "' '" + input + "'",
                    R"(,"recipe":{"frequencies_hz":[144390000]})");
    const auto radio = f.attachFileRadio("radio.cf32");
    const engine::CaptureID capture =
        f.store->createCapture(radio.id, f.center, f.rate, testing::client()).id;
    auto channel = std::make_shared<testing::FakeChannel>();
    auto lease = std::make_shared<HeldFeederLease>(channel, capture);
    f.allocator->answer = std::shared_ptr<engine::ChannelLease>(lease);
    const auto jobs = f.withAllocator();
    v1::DecodeConfig config;
    config.set_decoder("aprs");
    const Job job = jobs->startDecode(config, testing::client(), std::nullopt);
    // Both are needed: the file shows that the script has its pipe ready, the status that the
    // runner is feeding it.
    ASSERT_TRUE(testing::eventually(
        [&] {
            return std::filesystem::exists(ready) &&
                   jobs->job(testing::JobFixture::idOf(job))->status_detail() ==
                       "decoding with aprs: no records yet";
        },
        20s));
    ASSERT_EQ(channel->sinks().size(), 1u);
    // The runner's own sink. The test calls it in place of the capture's thread.
    const auto sink = channel->sinks().front();

    // The capture ring's span or a second, whichever is longer, in 10 ms blocks of audio.
    const std::uint64_t captureHz = testing::SessionFixture::rate;
    // Capture samples for one audio sample. Time is counted in capture samples throughout, so
    // audio lengths are multiplied by this.
    const std::uint64_t perAudio = captureHz / channel->audioRate();
    // Never less than one second of capture, even if the ring spans less.
    const std::uint64_t heldCapture = std::max<std::uint64_t>(
        engine::CaptureDSPCore::blockSize * engine::CaptureDSPCore::ringSlots, captureHz);
    const std::uint64_t blockCapture = captureHz / 100;
    std::vector<float> block(blockCapture / perAudio, 0.25f);
    // The argument is the capture index of the block's first sample, so successive calls must be
    // one blockCapture apart to leave no gap.
    const auto write = [&](std::uint64_t at) {
        sink->write(engine::SampleBuffer{block.data(), static_cast<std::ptrdiff_t>(block.size()),
                                         engine::SampleFormat::f32},
                    engine::SampleTime{capture, at});
    };
    // Arm, write one block, wait: after these three steps the feeder is known to stand still, and
    // what follows can pile up in the ring alone.
    lease->arm();
    write(0);
    ASSERT_TRUE(lease->waitHeld()) << "the feeder never took the first block";
    std::uint64_t at = blockCapture;
    // Starts at the second block, since the first is already written, and stops when another whole
    // block would pass the span. For one second that makes blocks 2 to 100. Afterwards at is the
    // end of the last block, the total the decoder must get.
    for (; at + blockCapture <= heldCapture; at += blockCapture)
        write(at);
    lease->letGo();

    // Until the plug-in has read up to the last block, or the wait runs out.
    testing::PluginInput got;
    testing::eventually(
        [&] {
            got = testing::readRun(input);
            // The end of the last frame is its first index plus its length. With 50 capture
            // samples to one of audio, a payload of 1920 bytes is 480 floats or 24000 capture
            // samples.
            return !got.frames.empty() &&
                   got.frames.back().time().sample_index() +
                           got.frames.back().payload().size() / sizeof(float) * perAudio >=
                       at;
        },
        20s);
    jobs->cancel(testing::JobFixture::idOf(job));
    // Three views of the same loss: frames marked with a gap, the sum of all audio, and each frame
    // starting where the one before ended. The sum alone would miss a lost stretch made up for by
    // a repeated one.
    std::uint64_t next = 0, taken = 0, gaps = 0;
    bool contiguous = true;
    for (const v1::Frame& frame : got.frames) {
        contiguous = contiguous && frame.time().sample_index() == next;
        next = frame.time().sample_index() + frame.payload().size() / sizeof(float) * perAudio;
        taken += frame.payload().size() / sizeof(float) * perAudio;
        gaps += frame.has_gap() ? 1 : 0;
    }
    EXPECT_EQ(gaps, 0u);
    EXPECT_EQ(taken, at) << "capture samples of audio the decoder got";
    EXPECT_TRUE(contiguous);
}

// A speech job's decoder is handing on a record when the key is deleted: the record goes out while the
// job still runs, and the job's FAILED event comes only after it, once the decoder has stopped.
TEST(DecodeJobKey, DeletingTheKeyEndsTheJobOnlyAfterItsDecodersLastRecord) {
    DecodeJobFixture f;
    // The script prints its output at once and then keeps reading, so the decoder stays alive
    // until the job stops it.
    f.scriptDecoder("speech", R"(printf '\003\022\001x'; exec cat >/dev/null)",
                    R"(,"credential_provider":"openai","recipe":{"frequencies_hz":[146520000]})");
    auto channel = std::make_shared<testing::FakeChannel>();
    auto lease = std::make_shared<testing::FakeLease>(channel);
    f.allocator->answer = std::shared_ptr<engine::ChannelLease>(lease);
    const auto jobs = f.withAllocator();

    std::promise<void> handing;
    std::latch letGo(1);
    std::mutex mutex;
    std::vector<v1::JobState> statesAtRecords; // the job's state as each record went out
    f.sink->beforePublish = [&](const v1::DecodeRecord& record) {
        const auto id = engine::JobID::fromString(record.job_id());
        // Held while the hook waits for letGo, so the test's own thread must not take this mutex
        // before it has counted the latch down.
        std::lock_guard lock(mutex);
        // An empty list marks the first record. Only that one is held, and the promise is set just
        // once, as a second set_value would throw.
        if (statesAtRecords.empty()) {
            handing.set_value();
            letGo.wait();
        }
        // Read after the wait, when the deletion has already begun: the job must still be RUNNING
        // at this point.
        statesAtRecords.push_back(jobs->job(*id)->state());
    };
    v1::DecodeConfig config;
    config.set_decoder("speech");
    const Job started = jobs->startDecode(config, testing::client(), std::nullopt);
    const auto id = testing::JobFixture::idOf(started);
    // From here on a record is known to be stuck in the hook, so the deletion meets a decoder that
    // cannot finish yet.
    ASSERT_EQ(handing.get_future().wait_for(20s), std::future_status::ready) << "the decoder gave no record";

    // Opened after the job has started, so it holds what follows from the deletion and not the
    // job's beginnings.
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    engine::ScopedLogCapture log(spdlog::level::info);
    std::jthread deleting([&] { jobs->endJobs("openai"); });
    // An expectation and not an assertion: even when the line is missing, the test must go on to
    // release the record, or the deleting thread could not be joined.
    EXPECT_TRUE(loggedSoon(log, "ending " + started.job_id() + ": the openai key it uses was deleted"));
    letGo.count_down();
    deleting.join();

    {
        std::lock_guard lock(mutex);
        ASSERT_FALSE(statesAtRecords.empty());
        for (const v1::JobState state : statesAtRecords)
            EXPECT_EQ(state, v1::RUNNING) << "a record went out after the job's end";
    }
    std::vector<v1::JobState> states;
    for (const auto& event : testing::jobEvents(testing::drain(events)))
        if (event.job().job_id() == started.job_id())
            states.push_back(event.job().state());
    ASSERT_FALSE(states.empty());
    // The last event about the job is its failure, so nothing more is reported about it after its
    // end.
    EXPECT_EQ(states.back(), v1::FAILED);
    const auto now = jobs->job(id);
    EXPECT_EQ(now->error().code(), "CREDENTIAL_MISSING");
    // Needs no polling: the decoder was stopped and the channel given back before endJobs
    // returned.
    EXPECT_EQ(lease->releases.load(), 1);
    jobs->cancelAll();
}

} // namespace
} // namespace corvane::server
