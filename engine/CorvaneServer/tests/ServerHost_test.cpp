/*
 * Drives a real ServerHost over Unix sockets in a temporary directory and checks where it agrees
 * to serve, what it logs, and how it starts and stops. The tests that serve register a TestControl
 * with the host, call start(), then reach it through connect() or listDevices() as an ordinary
 * gRPC client would. The refusal tests instead catch the EngineError and check its code and
 * target. TestControl's handlers run on gRPC's threads, so a test sets its plain fields before
 * making the call that reads them. Each service is declared before its host and so outlives it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <grpcpp/grpcpp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "CorvaneServer/ServerHost.hpp"
#include "EngineCore/Devices/tests/IQTestSupport.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "corvane/v1/control.grpc.pb.h"
#include "wire/MessageSize.hpp"

namespace {

namespace v1 = corvane::v1;
namespace fs = std::filesystem;
using corvane::engine::EngineError;
using corvane::engine::ScopedLogCapture;
using corvane::server::ServerHost;

// Answers ListDevices with `devices` descriptors named with `nameBytes` bytes each; WatchEvents stays
// open until the call is cancelled.
class TestControl final : public v1::Control::Service {
public:
    int devices = 1;
    std::size_t nameBytes = 8;
    // Fulfilled when WatchEvents is entered. A promise can be set only once, so a TestControl can
    // take one WatchEvents call; a second would throw std::future_error.
    std::promise<void> watching;

    grpc::Status ListDevices(grpc::ServerContext*, const v1::ListDevicesRequest*,
                             v1::ListDevicesResponse* response) override {
        for (int i = 0; i < devices; ++i)
            response->add_devices()->set_model(std::string(nameBytes, 'x'));
        return grpc::Status::OK;
    }
    grpc::Status WatchEvents(grpc::ServerContext* context, const v1::EventScope*,
                             grpc::ServerWriter<v1::Event>*) override {
        watching.set_value();
        // The handler never ends on its own and writes nothing, so only a cancellation, noticed
        // within about 5 ms, lets it return.
        while (!context->IsCancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return grpc::Status::CANCELLED;
    }
};

// Creating the channel does not connect it yet; the first call does. The message size is applied
// before `more`, so a test's own arguments come last.
std::shared_ptr<grpc::Channel> connect(const std::string& path,
                                       std::function<void(grpc::ChannelArguments&)> more = {}) {
    grpc::ChannelArguments arguments;
    corvane::wire::applyMessageSize(arguments);
    // Calling an empty std::function throws std::bad_function_call, hence the check for the
    // default.
    if (more)
        more(arguments);
    return grpc::CreateCustomChannel("unix:" + path, grpc::InsecureChannelCredentials(), arguments);
}

// Makes a new channel for each call, so success also shows that the path still leads to a serving
// host. The deadline of 10 seconds turns a hang into a failed status. Metadata is a list of pairs
// rather than a map so that a key can be sent twice.
grpc::Status listDevices(const std::string& path, v1::ListDevicesResponse* response = nullptr,
                         std::vector<std::pair<std::string, std::string>> metadata = {}) {
    auto stub = v1::Control::NewStub(connect(path));
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    for (const auto& [key, value] : metadata)
        context.AddMetadata(key, value);
    v1::ListDevicesResponse ignored;
    return stub->ListDevices(&context, v1::ListDevicesRequest(), response ? response : &ignored);
}

// Uses lstat, so a symbolic link would be judged itself and not its target. The mask keeps the
// set-id and sticky bits along with the permissions, so comparing with 0700 also proves those bits
// are clear. If lstat fails, the zeroed struct makes the answer 0.
unsigned modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

using corvane::engine::testing::errorOf;

class ServerHostTest : public ::testing::Test {
protected:
    corvane::engine::testing::TempDir temp_;
    // Built from temp_, so it has to stay declared after it: members are initialised in
    // declaration order.
    const std::string root_ = temp_.path();
};

TEST_F(ServerHostTest, ServesOnAPrivateSocketInAPrivateDirectory) {
    // Two levels are missing here, run and corvane, and both must come out private, not just the
    // innermost.
    const std::string directory = root_ + "/run/corvane";
    const std::string path = directory + "/corvane.sock";
    TestControl service;
    ServerHost host(path);
    host.addService(service);
    EXPECT_FALSE(fs::exists(directory)) << "nothing is made before start()";
    host.start();

    EXPECT_EQ(modeOf(root_ + "/run"), 0700u);
    EXPECT_EQ(modeOf(directory), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_TRUE(ServerHost::socketIsLive(path));

    // Answers above gRPC's default 4 MiB limit get through.
    service.devices = 6;
    // Six names of 1 MiB make 6,291,456 bytes, above the default limit of 4,194,304. The client
    // accepts them only because connect() applies the message size.
    service.nameBytes = 1024 * 1024;
    v1::ListDevicesResponse response;
    ASSERT_TRUE(listDevices(path, &response).ok());
    EXPECT_EQ(response.devices_size(), 6);
}

TEST_F(ServerHostTest, TheInterceptorLogsEachCallAndItsClientKeysAtTraceLevel) {
    const std::string path = root_ + "/corvane.sock";
    TestControl service;
    ServerHost host(path);
    host.addService(service);
    host.start();

    // Capturing starts after start(), so lines logged while starting up stay out of it.
    ScopedLogCapture log(spdlog::level::trace);
    // The client id is sent twice, first empty: the log line must show both values in the order
    // sent and keep the empty one as "".
    ASSERT_TRUE(listDevices(path, nullptr,
                            {{"corvane-client-id", ""},
                             {"corvane-client-id", "cli_01JF3Z9K4Q8W2M6T0V5R7XBCDE"},
                             {"corvane-client-kind", "cli"},
                             {"corvane-client-label", "corv"}})
                    .ok());
    ASSERT_TRUE(listDevices(path).ok());
    std::vector<std::string> calls;
    // The lines are read as soon as the calls return, so the test relies on a call being logged
    // before its answer reaches the client.
    for (const auto& line : log.lines()) {
        if (line.logger == "corvane.daemon" && line.level == spdlog::level::trace)
            calls.push_back(line.message);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "call /corvane.v1.Control/ListDevices from client corvane-client-id=\"\" "
                         "corvane-client-id=\"cli_01JF3Z9K4Q8W2M6T0V5R7XBCDE\" corvane-client-kind=\"cli\" "
                         "corvane-client-label=\"corv\"",
                         "call /corvane.v1.Control/ListDevices from client (none)",
                     }));
}

TEST_F(ServerHostTest, RefusesPlacesItMustNotServeFrom) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string& directory)> prepare; // answers the socket path
        std::string code;
        // Tells which path the error must name as its target: the directory when that is at fault,
        // otherwise the socket path.
        bool targetIsDirectory;
    };
    const std::vector<Case> cases = {
        {"world-writable directory",
         [](const std::string& d) {
             // The mode is set by a separate chmod because create_directories is subject to the
             // umask, which would usually strip the write bits this case needs.
             fs::create_directories(d);
             ::chmod(d.c_str(), 0777);
             return d + "/corvane.sock";
         },
         "FAILED_PRECONDITION", true},
        {"group-writable directory",
         [](const std::string& d) {
             fs::create_directories(d);
             ::chmod(d.c_str(), 0770);
             return d + "/corvane.sock";
         },
         "FAILED_PRECONDITION", true},
        {"a file where the directory should be",
         [](const std::string& d) {
             // The temporary stream closes at the end of the statement, so the file is complete
             // before the host looks at it.
             std::ofstream(d) << "x";
             return d + "/corvane.sock";
         },
         "FAILED_PRECONDITION", true},
        {"a regular file at the path",
         [](const std::string& d) {
             // The directory is made private so that the file at the socket path is the only
             // reason left to refuse.
             fs::create_directories(d);
             ::chmod(d.c_str(), 0700);
             std::ofstream(d + "/corvane.sock") << "keep me";
             return d + "/corvane.sock";
         },
         "FAILED_PRECONDITION", false},
        {"a path too long for a socket", [](const std::string& d) { return d + "/" + std::string(120, 's'); },
         "INVALID_ARGUMENT", false},
    };
    for (const Case& c : cases) {
        // The case's index, taken from its address, names its directory, "/0" to "/4". That works
        // only while `c` is a reference into the vector; the checks after the loop rely on these
        // numbers, so reordering the cases means changing them.
        const std::string directory = root_ + "/" + std::to_string(&c - cases.data());
        const std::string path = c.prepare(directory);
        TestControl service;
        ServerHost host(path);
        host.addService(service);
        auto error = errorOf([&] { host.start(); });
        ASSERT_TRUE(error) << c.name << ": served";
        EXPECT_EQ(error->code(), c.code) << c.name << ": " << error->what();
        EXPECT_EQ(error->target(), c.targetIsDirectory ? directory : path) << c.name;
    }
    // Case 3 is the regular file: refusing must neither delete nor truncate it, as replacing a
    // stale socket would.
    std::ifstream kept(root_ + "/3/corvane.sock");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me");
    EXPECT_EQ(modeOf(root_ + "/0"), 0777u) << "a refused directory is left as it was";
}

TEST_F(ServerHostTest, RefusesADirectoryOfAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a directory away";
    const std::string directory = root_ + "/theirs";
    fs::create_directories(directory);
    ::chmod(directory.c_str(), 0700);
    // The mode is already 0700, so ownership is the only thing left to object to.
    ASSERT_EQ(::chown(directory.c_str(), 65534, 65534), 0);
    EXPECT_EQ(errorOf([&] { ServerHost::prepareSocket(directory + "/corvane.sock"); }),
              EngineError("FAILED_PRECONDITION",
                          directory +
                              " belongs to another user; the socket's directory must be private to the "
                              "daemon's user",
                          directory));
}

TEST_F(ServerHostTest, ALiveSocketIsRefusedAndAStaleOneReplaced) {
    const std::string path = root_ + "/corvane.sock";
    // A socket file nobody listens on any more, as a crashed daemon leaves it.
    {
        // Bound but never listened on. Closing the descriptor does not remove the file, so the
        // path remains while connecting to it fails.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // copy() writes no terminator; the zeroed struct and the byte held back supply it.
        path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    ASSERT_TRUE(fs::is_socket(path));
    EXPECT_FALSE(ServerHost::socketIsLive(path));

    TestControl first;
    ServerHost host(path);
    host.addService(first);
    host.start();
    ASSERT_TRUE(listDevices(path).ok());

    TestControl second;
    ServerHost other(path);
    other.addService(second);
    EXPECT_EQ(errorOf([&] { other.start(); }),
              EngineError("SOCKET_IN_USE", "another corvaned is listening on " + path, path));
    // This call connects by path again, so it would fail if the refused host had removed or
    // replaced the first one's socket file.
    EXPECT_TRUE(listDevices(path).ok()) << "the first host still serves";
}

TEST_F(ServerHostTest, KeepsAClientThatPingsWhileIdle) {
    const std::string path = root_ + "/corvane.sock";
    TestControl service;
    ServerHost host(path);
    host.addService(service);
    host.start();

    auto channel = connect(path, [](grpc::ChannelArguments& arguments) {
        // These arguments make the client ping as eagerly as it can: also with no call open, with
        // no cap on pings sent without data, and with no minimum gap of its own between them.
        arguments.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 20);
        arguments.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
        arguments.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
        arguments.SetInt(GRPC_ARG_HTTP2_MIN_SENT_PING_INTERVAL_WITHOUT_DATA_MS, 0);
    });
    auto stub = v1::Control::NewStub(channel);
    {
        // The first call brings up the connection; once it is done, nothing but pings travels on
        // the channel.
        grpc::ClientContext context;
        v1::ListDevicesResponse response;
        ASSERT_TRUE(stub->ListDevices(&context, v1::ListDevicesRequest(), &response).ok());
    }
    // WaitForStateChange returns at once if the state already differs from the one given, so READY
    // has to hold first. When the test passes, it waits out the full six seconds.
    ASSERT_EQ(channel->GetState(false), GRPC_CHANNEL_READY);
    // The client pings about once a second while idle; gRPC by default answers the third such ping with
    // GOAWAY "too_many_pings", which would end the connection well within this wait.
    EXPECT_FALSE(channel->WaitForStateChange(GRPC_CHANNEL_READY,
                                             std::chrono::system_clock::now() + std::chrono::seconds(6)))
        << "the connection went to state " << channel->GetState(false);
}

TEST_F(ServerHostTest, ShutdownEndsOpenStreamsAfterTheGrace) {
    const std::string path = root_ + "/corvane.sock";
    TestControl service;
    ServerHost host(path);
    host.addService(service);
    host.start();

    auto stub = v1::Control::NewStub(connect(path));
    grpc::ClientContext context;
    auto reader = stub->WatchEvents(&context, v1::EventScope());
    // Without this wait, shutdown() could run before the call reached its handler, and no stream
    // would be open to end.
    ASSERT_EQ(service.watching.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    // wait() blocks, so it runs on its own thread; shutdown() is what must release it.
    auto waiting = std::async(std::launch::async, [&] { host.wait(); });
    // The handler ignores the grace of 50 ms, so the stream ends only if the host cancels it
    // afterwards.
    host.shutdown(std::chrono::milliseconds(50));
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    v1::Event event;
    EXPECT_FALSE(reader->Read(&event));
    EXPECT_FALSE(reader->Finish().ok());
}

TEST_F(ServerHostTest, AHostStoppedBeforeItStartedBindsNothing) {
    const std::string path = root_ + "/corvane.sock";
    TestControl service;
    ServerHost host(path);
    host.addService(service);
    // The stop must be remembered: start() then returns without making the socket, and wait()
    // returns instead of blocking for good.
    host.shutdown(std::chrono::milliseconds(0));
    host.start();
    host.wait();
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
