// The client against the Python fake daemon: errors, identity metadata, and the Jobs and Decoders
// wrappers.
#include "FakeDaemon.hpp"
#include "ThreadRefusals.hpp"
#include "pkg/corvane/Client.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace ct = corvane::tools;
namespace v1 = corvane::v1;
using ct::testing::FakeDaemon;
using namespace std::chrono_literals;

// Records the failure and returns null, because a gtest ASSERT cannot be used in a function that
// returns a value. Callers must check the pointer before using it.
std::shared_ptr<ct::Client> dial(const std::string& socket,
                                 std::initializer_list<ct::DialOption> options = {}) {
    auto c = ct::Dial(ct::Context(), socket, options);
    if (!c.ok()) {
        ADD_FAILURE() << c.error().message();
        return nullptr;
    }
    return c.value();
}

// Drops the cancel function, so the context ends by its deadline alone. It turns a call that hangs
// into a failed test.
ct::Context within(std::chrono::seconds s) {
    return ct::WithTimeout(ct::Context(), s).first;
}

// The label expected when no WithLabel is given: the file name of the running program.
std::string ownBaseName() {
    return std::filesystem::read_symlink("/proc/self/exe").filename().string();
}

// Only the "busy" case has a readable trailer, so only there is the target known. With the trailer
// absent or undecodable, code and message still come from the status, and the target stays empty.
// A transport failure must also arrive as a DaemonError, with the code UNAVAILABLE.
TEST(ClientErrors, RebuiltFromTrailerStatusAndCode) {
    struct C {
        const char* mode;
        const char *code, *message, *target;
    } cases[] = {
        {"busy", "DEVICE_BUSY", "device already has a capture", "dev_1"},
        {"busy-no-trailer", "DEVICE_BUSY", "device already has a capture", ""},
        {"bad-trailer", "DEVICE_BUSY", "device already has a capture", ""},
        {"transport", "UNAVAILABLE", "connection reset by peer: socket closed", ""},
    };
    for (const auto& c : cases) {
        // A new daemon and client for every mode, since the mode is fixed when the daemon starts.
        FakeDaemon fake({"--get-state", c.mode});
        auto client = dial(fake.socketPath());
        ASSERT_TRUE(client);
        auto r = client->State(within(30s));
        ASSERT_FALSE(r.ok()) << c.mode;
        const auto* d = r.error().find<ct::DaemonError>();
        // Must stop here on null, as the checks below read through the pointer.
        ASSERT_NE(d, nullptr) << c.mode;
        EXPECT_EQ(d->code, c.code) << c.mode;
        EXPECT_EQ(d->message, c.message) << c.mode;
        EXPECT_EQ(d->target, c.target) << c.mode;
    }
}

// Makes one unary call, one stream from the daemon and one stream to it, because each kind opens
// its call in a different way and could miss the metadata.
TEST(ClientIdentity, EveryKindOfCallCarriesTheThreePairsInOrder) {
    FakeDaemon fake({"--events", "count", "--count", "1", "--then", "end"});
    auto client = dial(fake.socketPath());
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->State(within(30s)).ok());
    auto events = client->Events(within(30s));
    ASSERT_TRUE(events.ok());
    v1::Event e;
    // Waiting for the one event proves that the daemon has taken the WatchEvents call before its
    // records are read.
    EXPECT_EQ((*events)->queue().pop(e, within(30s)), ct::Take::Value);
    std::vector<v1::ParamWrite> writes(3);
    auto summary = client->WriteParams(within(30s), writes);
    ASSERT_TRUE(summary.ok()) << summary.error().message();
    EXPECT_EQ(summary->writes_received(), 3u);

    // Compared as a list and not as a map, so a changed order or a repeated key fails too.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"corvane-client-id", ct::ProcessClientID()},
        {"corvane-client-kind", "cli"},
        {"corvane-client-label", ownBaseName()},
    };
    for (const char* method : {"GetState", "WatchEvents", "WriteParams"}) {
        const auto calls = fake.calls(method);
        ASSERT_EQ(calls.size(), 1u) << method;
        EXPECT_EQ(calls[0].identity(), want) << method;
    }
    EXPECT_EQ(client->ClientID(), ct::ProcessClientID());
    EXPECT_EQ(client->SocketPath(), fake.socketPath());
}

// Run as a second process by the test below: one GetState with the process's own identity.
TEST(ClientIdentity, ChildProcessCallsOnce) {
    // The variable is set by the parent test alone; in an ordinary run this test skips itself.
    const char* socket = std::getenv("CORV_CHILD_SOCKET");
    if (socket == nullptr) {
        GTEST_SKIP() << "only run as the second process of SameIdInOneProcessAnotherInTheNext";
    }
    auto client = dial(socket);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->State(within(30s)).ok());
}

// The ID belongs to the process, not to the client: two clients here share one, and a second run
// of this same program must get another.
TEST(ClientIdentity, SameIdInOneProcessAnotherInTheNext) {
    FakeDaemon fake;
    auto a = dial(fake.socketPath());
    auto b = dial(fake.socketPath());
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->State(within(30s)).ok());
    ASSERT_TRUE(b->State(within(30s)).ok());
    // Starts this test program again, filtered down to the one child test, with the socket handed
    // over in the environment.
    const int status =
        ct::testing::runProgram({"/proc/self/exe", "--gtest_filter=ClientIdentity.ChildProcessCallsOnce"},
                                {"CORV_CHILD_SOCKET=" + fake.socketPath()}, 120);
    ASSERT_EQ(status, 0);
    const auto calls = fake.calls("GetState");
    // A skipped test also exits with 0, so the status alone proves little; the third recorded call
    // shows that the child really reached the daemon.
    ASSERT_EQ(calls.size(), 3u);
    // The client ID is the first of the identity pairs, the order checked in
    // EveryKindOfCallCarriesTheThreePairsInOrder.
    const auto id = [](const ct::testing::FakeCall& c) { return c.identity().at(0).second; };
    EXPECT_EQ(id(calls[0]), id(calls[1]));
    EXPECT_NE(id(calls[2]), id(calls[0]));
    EXPECT_EQ(id(calls[2]).substr(0, 4), "cli_");
}

// The second WithKind replaces the first. In the label, é is two bytes and the newline one, so
// three question marks follow "corv mcp".
TEST(ClientIdentity, OptionsApplyInOrderAndLabelsStayPrintable) {
    FakeDaemon fake;
    auto client = dial(fake.socketPath(),
                       {ct::WithKind("mcp"), ct::WithKind("cli"), ct::WithLabel("corv mcp\xc3\xa9\n")});
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->State(within(30s)).ok());
    const auto calls = fake.calls("GetState");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].identity().at(1).second, "cli");
    EXPECT_EQ(calls[0].identity().at(2).second, "corv mcp???");
}

TEST(ClientWrappers, JobsSortedAndDecodersResolved) {
    FakeDaemon fake;
    auto client = dial(fake.socketPath());
    ASSERT_TRUE(client);
    auto jobs = client->ListJobs(within(30s));
    ASSERT_TRUE(jobs.ok()) << jobs.error().message();
    ASSERT_EQ(jobs->size(), 3u);
    EXPECT_EQ((*jobs)[0].job_id(), "job_a");
    EXPECT_EQ((*jobs)[1].job_id(), "job_b");
    EXPECT_EQ((*jobs)[2].job_id(), "job_c");

    auto got = client->GetJob(within(30s), "job_b");
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->job_id(), "job_b");
    EXPECT_EQ(got->state(), ct::v1::RUNNING);
    // An unknown job is an error with its own code, not an empty result.
    auto missing = client->GetJob(within(30s), "job_zz");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(ct::Code(missing.error()), "JOB_NOT_FOUND");
    auto cancelled = client->CancelJob(within(30s), "job_a");
    ASSERT_TRUE(cancelled.ok()) << cancelled.error().message();
    EXPECT_EQ(cancelled->state(), ct::v1::CANCELLED);
    const auto calls = fake.calls("CancelJob");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].identity().empty()); // through call(), with the identity

    const std::tuple<const char*, const char*, bool> cases[] = {
        {"aprs", "aprs", true},   // by name
        {"ax25", "aprs", true},   // by alias
        {"packet", "aprs", true}, // an alias two decoders share: the first in list order
        {"mode-s", "adsb", true}, //
        {"APRS", "APRS", false},  // exact match only
        {"unknown", "unknown", false},
    };
    // An unknown name is no error: the call succeeds, hands the name back unchanged and says so
    // with matched set to false.
    for (const auto& [name, canonical, matched] : cases) {
        auto r = client->ResolveDecoder(within(30s), name);
        ASSERT_TRUE(r.ok()) << name;
        EXPECT_EQ(r->name, canonical) << name;
        EXPECT_EQ(r->matched, matched) << name;
    }
}

// Dial succeeds with no daemon there, and the first call is what reports UNAVAILABLE. A path that
// is too long is different: Dial itself refuses it, with the whole path in the message.
TEST(ClientDial, NoDaemonAndOverlongPaths) {
    ct::testing::TempDir dir;
    auto client = dial(dir.path() + "/nobody.sock");
    ASSERT_TRUE(client);
    auto r = client->State(within(30s));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(ct::Code(r.error()), "UNAVAILABLE");

    // Pads the name so that the whole path has exactly 120 characters: a directory path of 20 gets
    // a slash and 99 letters. The directory path must stay under 120 characters, or the unsigned
    // subtraction wraps.
    const std::string tooLong = dir.path() + "/" + std::string(120 - dir.path().size() - 1, 's');
    ASSERT_EQ(tooLong.size(), 120u);
    auto refused = ct::Dial(ct::Context(), tooLong);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(ct::Code(refused.error()), "INVALID_ARGUMENT");
    EXPECT_NE(refused.error().message().find(tooLong), std::string::npos);
}

// No daemon listens here, so a call that tried to connect would end in UNAVAILABLE. CANCELED shows
// that the done context, and later the closed client, decided the result.
TEST(ClientDial, CallsAfterCloseAndUnderADoneContextFailAtOnce) {
    ct::testing::TempDir dir;
    auto client = dial(dir.path() + "/nobody.sock");
    ASSERT_TRUE(client);
    auto [ctx, cancel] = ct::WithCancel(ct::Context());
    cancel();
    EXPECT_EQ(ct::Code(client->State(ctx).error()), "CANCELED");
    ASSERT_TRUE(client->Close().ok());
    EXPECT_EQ(ct::Code(client->State(within(30s)).error()), "CANCELED");
}

// A stream whose call cannot open, or whose reader cannot start, fails in words and leaves no call
// registered, so closing the connection later touches only calls that live; later streams start.
TEST(ClientStreams, AStreamThatCannotStartLeavesNoCallBehind) {
    ct::testing::TempDir dir;
    // inOpen picks the step that fails: opening the call, or starting the reader thread after it.
    // words is the start of the message expected for that step.
    struct Failing {
        const char* name;
        bool inOpen;
        const char* words;
    };
    const std::vector<Failing> failings = {
        {"the call cannot open", true, "the stream could not open: "},
        {"the reader cannot start", false, "the thread that reads the stream could not start: "},
    };
    for (const auto& refusal : corvane::testing::threadRefusals()) {
        for (const Failing& failing : failings) {
            SCOPED_TRACE(std::string(failing.name) + ", " + refusal.name);
            auto client = dial(dir.path() + "/nobody.sock");
            ASSERT_TRUE(client);
            // A registry of its own, apart from the client's, so size() counts just the streams
            // started here.
            auto calls = std::make_shared<ct::OpenCalls>();
            // Both lambdas below capture this by reference, so clearing it later lets the same
            // open and start succeed.
            bool refusing = true;
            const corvane::common::JThreadStart start = [&](std::function<void(std::stop_token)> entry) {
                if (refusing && !failing.inOpen) {
                    refusal.refuse();
                }
                return std::jthread(std::move(entry));
            };
            const auto open = [&](grpc::ClientContext* cc) {
                if (refusing && failing.inOpen) {
                    refusal.refuse();
                }
                return client->ControlStub().WatchEvents(cc, v1::EventScope());
            };
            using Events = ct::ServerStream<v1::Event>;
            auto failed = Events::start(within(30s), client->Identity(), calls, 4, open, start);
            ASSERT_FALSE(failed.ok());
            // The full text is compared: the words for the step, then the reason the refusal
            // gives.
            EXPECT_EQ(failed.error().message(), failing.words + refusal.what);
            EXPECT_EQ(calls->size(), 0u) << "a freed call is still registered";

            refusing = false;
            // Uses the same registry and the same functions, so it also shows that the failed
            // start left nothing blocked.
            auto later = Events::start(within(30s), client->Identity(), calls, 4, open, start);
            ASSERT_TRUE(later.ok()) << later.error().message();
            v1::Event event;
            // The stream starts although nobody listens on the socket; the failure arrives through
            // the queue, as Closed with UNAVAILABLE as its final error.
            EXPECT_EQ((*later)->queue().pop(event, within(30s)), ct::Take::Closed);
            EXPECT_EQ(ct::Code(*(*later)->queue().final()), "UNAVAILABLE");
            later->reset(); // joins its reader, which unregisters the call
            EXPECT_EQ(calls->size(), 0u);
            // Cancels through every registered pointer, so an entry left by the failed start would
            // be used here after its context was freed.
            calls->cancelAll();
        }
    }
}

} // namespace
