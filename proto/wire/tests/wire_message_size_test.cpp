/*
 * Sends a 6 MiB message through an in-process gRPC echo server over Unix sockets, to show that
 * applyMessageSize lifts the receive limit on the side where it is applied. The fixture runs two
 * servers, one with the setting and one at the default, and the test pairs them with client
 * channels of either sort. An echo makes the payload cross in both directions, so a single call
 * exercises the server's limit on the request and the client's on the answer.
 */
#include "wire/MessageSize.hpp"

#include <grpc/grpc.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/channel_arguments.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

// Answers every call with the message it received.
class EchoReactor : public grpc::ServerGenericBidiReactor {
public:
    // Reads and writes alternate, each started from the completion of the other, so one buffer can
    // serve both. A failed read, which is also how the client's end of sending appears, finishes
    // the call.
    EchoReactor() { StartRead(&buffer_); }
    void OnReadDone(bool ok) override {
        if (ok) {
            StartWrite(&buffer_);
        } else {
            Finish(grpc::Status::OK);
        }
    }
    void OnWriteDone(bool ok) override {
        if (ok) {
            StartRead(&buffer_);
        } else {
            Finish(grpc::Status(grpc::StatusCode::UNKNOWN, "echo write failed"));
        }
    }
    // gRPC makes this its last call on the reactor, so the object, created with new for each call,
    // frees itself here.
    void OnDone() override { delete this; }

private:
    grpc::ByteBuffer buffer_;
};

class EchoService : public grpc::CallbackGenericService {
public:
    grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext*) override {
        return new EchoReactor;
    }
};

struct EchoServer {
    // Declared before the server so that it is destroyed after it; the server uses the registered
    // service through a pointer.
    EchoService service;
    std::unique_ptr<grpc::Server> server;
    std::string address;

    EchoServer(const std::filesystem::path& socket, bool raised) : address("unix:" + socket.string()) {
        grpc::ServerBuilder builder;
        builder.AddListeningPort(address, grpc::InsecureServerCredentials());
        builder.RegisterCallbackGenericService(&service);
        if (raised) {
            corvane::wire::applyMessageSize(builder);
        }
        // The result is null when the server cannot start; SetUp checks for that, and the
        // destructor tolerates it.
        server = builder.BuildAndStart();
    }
    ~EchoServer() {
        if (server) {
            // Calls still running after 5 seconds are cancelled, so teardown does not wait on them
            // without limit.
            server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(5));
        }
    }
};

// A received message may be spread over several slices, so they are joined for comparison. A
// failed dump gives an empty string, which cannot equal the payload.
std::string flatten(const grpc::ByteBuffer& buffer) {
    std::vector<grpc::Slice> slices;
    std::string out;
    if (buffer.Dump(&slices).ok()) {
        for (const grpc::Slice& slice : slices) {
            out.append(reinterpret_cast<const char*>(slice.begin()), slice.size());
        }
    }
    return out;
}

class WireMessageSize : public ::testing::Test {
protected:
    // gRPC's last shutdown joins an executor thread that can sit in a 10 s poll; holding the library
    // open for the whole process lets the test end at once.
    static void SetUpTestSuite() { grpc_init(); }

    void SetUp() override {
        char pattern[] = "/tmp/corvane-wire-XXXXXX";
        // mkdtemp fills in the pattern in place, so it must be a writable array. A fresh directory
        // keeps the socket names of parallel runs apart.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
        raised_ = std::make_unique<EchoServer>(directory_ / "raised.sock", true);
        plain_ = std::make_unique<EchoServer>(directory_ / "plain.sock", false);
        ASSERT_TRUE(raised_->server && plain_->server);
    }
    void TearDown() override {
        // The servers go down before the directory that holds their sockets is removed.
        raised_.reset();
        plain_.reset();
        std::filesystem::remove_all(directory_);
    }

    std::filesystem::path directory_;
    std::unique_ptr<EchoServer> raised_;
    std::unique_ptr<EchoServer> plain_;
};

// gRPC's default limit refuses incoming messages above 4 MiB on both sides; 6 MiB crosses only where
// the receiving side applied the setting.
TEST_F(WireMessageSize, HelpersRaiseTheLimitOnBothSides) {
    std::string payload(6 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<char>(i * 17 + 1);
    }
    struct Case {
        const char* name;
        bool serverRaised;
        bool clientRaised;
        grpc::StatusCode expected;
    };
    // Each refusal case leaves one side at its default, so the status can be traced to that side:
    // with the server raised the request gets through and the echo is what the client refuses.
    const Case cases[] = {
        {"both raised", true, true, grpc::StatusCode::OK},
        {"client at the default refuses the answer", true, false, grpc::StatusCode::RESOURCE_EXHAUSTED},
        {"server at the default refuses the request", false, true, grpc::StatusCode::RESOURCE_EXHAUSTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grpc::ChannelArguments arguments;
        if (c.clientRaised) {
            corvane::wire::applyMessageSize(arguments);
        }
        const std::string& address = c.serverRaised ? raised_->address : plain_->address;
        grpc::GenericStub stub(
            grpc::CreateCustomChannel(address, grpc::InsecureChannelCredentials(), arguments));

        grpc::ClientContext context;
        // The deadline bounds the wait on the future below; a stuck call ends with another status
        // and fails the comparison.
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
        grpc::Slice slice(payload);
        const grpc::ByteBuffer request(&slice, 1);
        grpc::ByteBuffer response;
        std::promise<grpc::Status> done;
        // The generic service accepts any method name, so this path needs no registration. The
        // call works on the context, both buffers and the promise until its callback runs, and
        // waiting on the future keeps them in scope until then.
        stub.UnaryCall(&context, "/corvane.test.Echo/Echo", grpc::StubOptions(), &request, &response,
                       [&done](grpc::Status status) { done.set_value(std::move(status)); });
        const grpc::Status status = done.get_future().get();

        EXPECT_EQ(status.error_code(), c.expected) << status.error_message();
        if (c.expected == grpc::StatusCode::OK) {
            // Comparing to a bool keeps gtest from printing 6 MiB on a mismatch.
            EXPECT_TRUE(flatten(response) == payload);
        }
    }
}

} // namespace
