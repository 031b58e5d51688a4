#include "CorvaneServer/Jobs/DecodeJobs.hpp"

#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Decoders/PluginCredentials.hpp"
#include "CorvaneServer/Decoders/tests/DecodeTestSupport.hpp"
#include "CorvaneServer/Jobs/tests/JobTestSupport.hpp"
#include "EngineCore/CaptureAllocator.hpp"
#include "corvane/v1/ai.pb.h"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using corvane::v1::Job;

// Hands out what the test says, after the test lets it, and remembers what it was asked.
class FakeAllocator final : public engine::CaptureAllocator {
public:
    engine::AllocationResult allocate(const engine::AllocationRequest& request,
                                      const engine::JobID&) override {
        std::unique_lock lock(mutex_);
        requests.push_back(std::get<engine::ChannelRequest>(request));
        asked_.notify_all();
        opened_.wait(lock, [&] { return open; });
        return answer;
    }
    void letGo() {
        std::lock_guard lock(mutex_);
        open = true;
        opened_.notify_all();
    }
    bool waitAsked() {
        std::unique_lock lock(mutex_);
        return asked_.wait_for(lock, 5s, [&] { return !requests.empty(); });
    }

    std::vector<engine::ChannelRequest> requests;
    engine::AllocationResult answer = engine::Declined{"NO_DEVICE", "no radio is attached"};
    bool open = true;

private:
    std::mutex mutex_;
    std::condition_variable asked_, opened_;
};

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
        if (provider == "missing")
            return std::nullopt;
        v1::Credential credential;
        credential.set_provider(provider);
        if (provider == "rejected") {
            credential.mutable_last_check()->set_outcome(v1::CredentialCheck::REJECTED);
            credential.mutable_last_check()->set_message("invalid api key");
        } else if (provider == "unreachable") {
            credential.mutable_last_check()->set_outcome(v1::CredentialCheck::UNAVAILABLE);
        }
        return credential;
    }
};

struct DecodeJobFixture : testing::JobFixture {
    DecodeJobFixture() {
        decoders = dir / "dec";
        std::filesystem::create_directories(decoders);
        ::chmod(decoders.c_str(), 0700);
    }

    JobKinds kinds() {
        JobKinds kinds;
        kinds.decode =
            decodeJobKind({std::make_shared<DecoderRegistry>(std::vector<std::string>{decoders.string()},
                                                             std::vector<std::string>{}),
                           credentials,
                           nullptr,
                           {},
                           {}});
        return kinds;
    }
    void decoder(const std::string& name, const std::string& extra) {
        const auto path = decoders / name;
        std::filesystem::create_directories(path);
        ::chmod(path.c_str(), 0700);
        std::ofstream(path / "manifest.json")
            << R"({"name":")" << name << R"(","executable":"/bin/cat")" << extra << "}";
        ::chmod((path / "manifest.json").c_str(), 0600);
    }
    std::shared_ptr<JobStore> withAllocator() {
        JobStoreConfig config;
        config.storeDirectory = dir / "store2";
        config.timings = testing::quickTimings();
        config.allocator = allocator;
        config.kinds = kinds();
        auto store = JobStore::create(this->store, std::move(config));
        return store;
    }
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
};

TEST(DecodeJobStart, ChecksRunInTheirOrderAndARefusalRegistersNothing) {
    DecodeJobFixture f;
    f.decoder("slotted", R"(,"input":{"mode":"SLOT_ALIGNED"},"credential_provider":"missing")");
    f.decoder("segmented", R"(,"input":{"mode":"SEGMENTED"},"recipe":{"frequencies_hz":[1]})");
    f.decoder("segiq", R"(,"input":{"mode":"SEGMENTED","signal":"SIGNAL_IQ"})");
    f.decoder("nokey", R"(,"credential_provider":"missing")");
    f.decoder("refused", R"(,"credential_provider":"rejected")");
    f.decoder("nofreq", "");
    f.decoder("aprs", R"(,"recipe":{"frequencies_hz":[144390000, 144800000]})");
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
        {"segmented", "", "", "UNIMPLEMENTED: segmented decoder input is not implemented in v0"},
        {"nokey", "", "",
         "CREDENTIAL_MISSING: no missing key is set; add one with corv ai add missing (missing)"},
        {"refused", "", "",
         "CREDENTIAL_REJECTED: rejected refused the key: invalid api key; paste a working key with corv ai "
         "add "
         "rejected (rejected)"},
        {"nofreq", "", "",
         "INVALID_ARGUMENT: nofreq names no frequency of its own; say which with --freq (nofreq)"},
        {"aprs", "garbage", "", "DEVICE_NOT_FOUND: no such device (garbage)"},
        {"nofreq", "garbage", "corv://recordings/rec_x",
         "UNIMPLEMENTED: decoding a stored recording is not implemented in v0"},
    };
    const auto jobs = f.withAllocator();
    for (const Case& c : cases) {
        v1::DecodeConfig config;
        config.set_decoder(c.decoder);
        config.set_device_id(c.deviceID);
        config.set_source_uri(c.source);
        try {
            jobs->startDecode(config, testing::client(), std::nullopt);
            ADD_FAILURE() << c.decoder << " started";
        } catch (const engine::EngineError& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
    }
    EXPECT_TRUE(jobs->snapshot().empty());
    EXPECT_TRUE(f.allocator->requests.empty());
}

TEST(DecodeJobStart, RegistersWithTheRecipesFirstFrequencyAndTheConfigAsGiven) {
    DecodeJobFixture f;
    f.decoder("aprs", R"(,"recipe":{"frequencies_hz":[144390000, 144800000],"bandwidth_hz":12500})");
    f.decoder("speech", R"(,"credential_provider":"unreachable","recipe":{"mode":"AM"})");
    const auto jobs = f.withAllocator();
    v1::DecodeConfig config;
    config.set_decoder("aprs");
    config.set_keep(true);
    config.set_take_over(true);
    const Job job = jobs->startDecode(config, testing::client(), std::nullopt);
    EXPECT_EQ(job.state(), v1::RUNNING);
    EXPECT_EQ(job.status_detail(), "starting");
    EXPECT_EQ(job.decode().frequency_hz(), 0u);
    ASSERT_EQ(job.result_uris_size(), 1);
    EXPECT_EQ(job.result_uris(0), "corv://records/" + job.job_id());
    const auto id = *engine::JobID::fromString(job.job_id());
    // The allocator's refusal ends the job with its own words.
    const auto ended = f.waitForState(*jobs, id, v1::FAILED);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->status_detail(), "no radio is attached");
    EXPECT_EQ(ended->error().code(), "NO_DEVICE");
    ASSERT_EQ(f.allocator->requests.size(), 1u);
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
    EXPECT_EQ(f.allocator->requests[1],
              (engine::ChannelRequest{7'000'000, 0, engine::DemodMode::am, std::nullopt, false}));
    jobs->cancelAll();
}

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
        {"cli", false, true},   {"app", false, true},  {"mcp", false, false},
        {"job", false, false},  {"unknown", false, false}, {"daemon", false, false},
        {"mcp", true, false},   {"cli", true, true},
    };
    for (const Case& c : cases) {
        v1::DecodeConfig config;
        config.set_decoder("aprs");
        config.mutable_notify()->set_shell("touch /tmp/pwned");
        std::optional<JobResumption> resuming;
        if (c.resumed)
            resuming = JobResumption{engine::JobID(), 1'700'000'000'000'000'000};
        const ClientContext by{"x_1", c.kind, ""};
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
    EXPECT_NO_THROW(jobs->startDecode(webhook, ClientContext{"m_1", "mcp", ""}, std::nullopt));
    jobs->cancelAll();
}

TEST(DecodeJobStart, ACancelDuringTheAllocationReleasesTheChannelAndStartsNoRunner) {
    DecodeJobFixture f;
    f.decoder("aprs", R"(,"recipe":{"frequencies_hz":[144390000]})");
    auto channel = std::make_shared<testing::FakeChannel>();
    auto lease = std::make_shared<testing::FakeLease>(channel);
    f.allocator->answer = std::shared_ptr<engine::ChannelLease>(lease);
    f.allocator->open = false;
    const auto jobs = f.withAllocator();
    v1::DecodeConfig config;
    config.set_decoder("aprs");
    const Job job = jobs->startDecode(config, testing::client(), std::nullopt);
    const auto id = *engine::JobID::fromString(job.job_id());
    ASSERT_TRUE(f.allocator->waitAsked());
    std::thread cancel([&] { jobs->cancel(id); });
    std::this_thread::sleep_for(50ms);
    f.allocator->letGo();
    cancel.join();
    const auto ended = f.waitForState(*jobs, id, v1::CANCELLED);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->state(), v1::CANCELLED);
    EXPECT_EQ(ended->status_detail(), "cancelled");
    for (int i = 0; i < 100 && lease->releases.load() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(lease->releases.load(), 1);
    EXPECT_TRUE(channel->sinks().empty());
    jobs->cancelAll();
}

TEST(DecodeJobStart, ARunningJobReportsThroughTheStoreAndACancelFreesItsChannel) {
    DecodeJobFixture f;
    f.decoder("aprs", R"(,"recipe":{"frequencies_hz":[144390000]})");
    auto channel = std::make_shared<testing::FakeChannel>();
    auto lease = std::make_shared<testing::FakeLease>(channel);
    f.allocator->answer = std::shared_ptr<engine::ChannelLease>(lease);
    const auto jobs = f.withAllocator();
    v1::DecodeConfig config;
    config.set_decoder("aprs");
    const Job job = jobs->startDecode(config, testing::client(), std::nullopt);
    const auto id = *engine::JobID::fromString(job.job_id());
    bool running = false;
    for (int i = 0; i < 500 && !running; ++i) {
        running = jobs->job(id)->status_detail() == "decoding with aprs: no records yet";
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(running);
    EXPECT_EQ(channel->sinks().size(), 1u);
    const auto cancelled = jobs->cancel(id);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->state(), v1::CANCELLED);
    EXPECT_EQ(cancelled->status_detail(), "cancelled");
    EXPECT_EQ(lease->releases.load(), 1);
    EXPECT_TRUE(channel->sinks().empty());
    jobs->cancelAll();
}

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
    EXPECT_EQ(failed->error().code(), "DECODER_FAILED");
    EXPECT_EQ(failed->error().message(), "aprs did not read its stream descriptor");
    // The first ending wins.
    setDecodeStatus(*f.jobs, id, v1::RUNNING, "later");
    EXPECT_EQ(f.jobs->job(id)->state(), v1::FAILED);
}

} // namespace
} // namespace corvane::server
