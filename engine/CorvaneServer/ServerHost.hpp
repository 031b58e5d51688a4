#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace grpc {
class Server;
class Service;
} // namespace grpc

namespace corvane::server {

// The daemon's RPC server on its Unix socket: plaintext HTTP/2, keepalive pings from idle clients
// allowed, 64 MiB messages, the client-context interceptor, and the caller's services. Nothing is bound
// until start(), because gRPC removes a socket file at the path when it binds.
class ServerHost {
public:
    explicit ServerHost(std::string socketPath);
    // Stops serving at once (open calls are cancelled) and waits for the server to end.
    ~ServerHost();
    ServerHost(const ServerHost&) = delete;
    ServerHost& operator=(const ServerHost&) = delete;

    const std::string& socketPath() const noexcept { return socketPath_; }

    // Services are registered in call order, before start(); each must outlive the host.
    void addService(grpc::Service& service);

    // prepareSocket(), then builds the server, binds, makes the socket 0600 and serves. Throws
    // EngineError; after shutdown() has begun it binds nothing.
    void start();

    // Refuses new calls, gives open ones `grace` to finish, then cancels them; returns when the server
    // has shut down. Any thread, any number of times; before start() it only keeps start() from binding.
    void shutdown(std::chrono::milliseconds grace);

    // Returns when the server has shut down, or at once when it never started.
    void wait();

    // True exactly when something accepts a connection at `path` (a Unix stream socket). A path too long
    // for a socket address is never live.
    static bool socketIsLive(const std::string& path);

    // Gets the path ready for binding: refuses a path too long for a socket (INVALID_ARGUMENT), makes
    // the directory and missing parents with mode 0700 and refuses an existing one that another user owns
    // or others may write (FAILED_PRECONDITION), refuses a live socket (SOCKET_IN_USE) and any other kind
    // of file (FAILED_PRECONDITION), and removes a stale socket.
    static void prepareSocket(const std::string& path);

private:
    enum class Phase { built, serving, stopped };

    const std::string socketPath_;
    std::vector<grpc::Service*> services_;

    std::mutex mutex_;
    Phase phase_ = Phase::built;
    std::unique_ptr<grpc::Server> server_;
};

} // namespace corvane::server
