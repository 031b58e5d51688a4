#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace grpc {
class Server;
class Service;
} // namespace grpc

namespace corvane::prototest {

// A stand-in daemon for the cross-language peer test: a few calls of Control, Telemetry and
// Assistant with fixed answers, served on a Unix socket with the wire's message-size setting.
//   Control.GetState        a snapshot whose capture was created by the caller's identity; a
//                           capture scope asks for a variant above 5 MiB
//   Control.DestroyCapture  always CAPTURE_NOT_FOUND, with the ErrorDetail trailer
//   Control.WriteParams     counts the writes
//   Telemetry.Subscribe     three messages, then the end
//   Assistant.SendMessage   echoes the message back as the conversation's one turn
// Every call must carry the three corvane-client-* metadata keys.
class PeerStubServer {
public:
    // Binds `address` ("unix:<path>") and starts serving; throws std::runtime_error on failure.
    explicit PeerStubServer(const std::string& address);
    ~PeerStubServer();

    PeerStubServer(const PeerStubServer&) = delete;
    PeerStubServer& operator=(const PeerStubServer&) = delete;

private:
    std::unique_ptr<grpc::Service> control_;
    std::unique_ptr<grpc::Service> telemetry_;
    std::unique_ptr<grpc::Service> assistant_;
    std::unique_ptr<grpc::Server> server_;
};

// Size of the text in the large snapshot variant: above the 4 MiB default of gRPC and above 5 MiB.
constexpr std::size_t kLargeTextBytes = 5 * 1024 * 1024 + 512 * 1024;

} // namespace corvane::prototest
