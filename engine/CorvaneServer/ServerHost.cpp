/*
 * Runs a gRPC server on a Unix domain socket that only its owner may open. Services are registered
 * first, then start clears the path, builds the server and moves the phase from built to serving;
 * shutdown ends it and wait blocks until it has ended. The mutex guards the phase and the server
 * pointer, but is not held during the blocking gRPC calls in shutdown and wait.
 */
#include "CorvaneServer/ServerHost.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#include <grpc/grpc.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "CorvaneServer/ClientContextInterceptor.hpp"
#include "CorvaneServer/PrivateDirectory.hpp"
#include "EngineCore/EngineError.hpp"
#include "common/Paths.hpp"
#include "wire/MessageSize.hpp"

namespace corvane::server {

namespace {

using engine::EngineError;

std::chrono::system_clock::time_point after(std::chrono::milliseconds grace) {
    return std::chrono::system_clock::now() + grace;
}

} // namespace

ServerHost::ServerHost(std::string socketPath) : socketPath_(std::move(socketPath)) {}

// A zero grace cancels calls still running, and wait then lets them finish before the members go
// away.
ServerHost::~ServerHost() {
    shutdown(std::chrono::milliseconds(0));
    wait();
}

// Only the pointer is kept, so the service must outlive the server. Services are handed to gRPC in
// start, so one added later is not served.
void ServerHost::addService(grpc::Service& service) {
    services_.push_back(&service);
}

// Tells a listening daemon from a leftover socket file by connecting to it; the connection is
// closed at once.
bool ServerHost::socketIsLive(const std::string& path) {
    sockaddr_un address{};
    // A path that fills sun_path would leave no room for the terminating zero, which the zeroed
    // address supplies.
    if (path.size() >= sizeof(address.sun_path))
        return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (result != 0 && errno == EINTR);
    ::close(fd);
    return result == 0;
}

void ServerHost::prepareSocket(const std::string& path) {
    if (auto problem = common::SocketPathProblem(path))
        throw EngineError::invalidArgument(*problem, path);
    const std::string directory = parentDirectory(path);
    if (auto error = createPrivateDirectories(directory))
        throw EngineError::failedPrecondition("cannot create " + directory + ": " + error.message(),
                                              directory);
    // The socket is the daemon's only access control: whoever can write into its directory could
    // replace it.
    if (auto problem = privateDirectoryProblem(directory))
        throw EngineError::failedPrecondition(*problem, directory);
    // lstat does not follow links, so a symbolic link at the path is refused below even when it
    // points to a socket.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return;
        throw EngineError::failedPrecondition("cannot inspect " + path + ": " + std::strerror(errno), path);
    }
    if (!S_ISSOCK(info.st_mode))
        throw EngineError::failedPrecondition(path + " exists and is not a socket; it is left alone", path);
    if (socketIsLive(path))
        throw EngineError(EngineError::Code::socketInUse, "another corvaned is listening on " + path, path);
    // The file may vanish between the check and the removal, which is as good as having removed
    // it.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw EngineError::failedPrecondition(
            "cannot remove the stale socket " + path + ": " + std::strerror(errno), path);
}

void ServerHost::start() {
    std::lock_guard lock(mutex_);
    // A second call, or one after shutdown, does nothing and reports no error.
    if (phase_ != Phase::built)
        return;
    prepareSocket(socketPath_);

    grpc::ServerBuilder builder;
    builder.AddListeningPort("unix:" + socketPath_, grpc::InsecureServerCredentials());
    // Clients keep their link alive with pings while no call is open; by default gRPC would answer
    // such pings, after two, with a GOAWAY.
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 0);
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PING_STRIKES, 0);
    wire::applyMessageSize(builder);
    for (grpc::Service* service : services_)
        builder.RegisterService(service);
    std::vector<std::unique_ptr<grpc::experimental::ServerInterceptorFactoryInterface>> interceptors;
    interceptors.push_back(std::make_unique<ClientContextInterceptorFactory>());
    builder.experimental().SetInterceptorCreators(std::move(interceptors));

    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (!server)
        throw EngineError::internalError("cannot listen on " + socketPath_, socketPath_);
    // The socket file exists only once the server has bound it, so its mode is set here. On
    // failure the server is stopped before the throw, and the phase stays built.
    if (::chmod(socketPath_.c_str(), 0600) != 0) {
        int code = errno;
        server->Shutdown(after(std::chrono::milliseconds(0)));
        server->Wait();
        throw EngineError::internalError("cannot make " + socketPath_ + " private: " + std::strerror(code),
                                         socketPath_);
    }
    server_ = std::move(server);
    phase_ = Phase::serving;
}

void ServerHost::shutdown(std::chrono::milliseconds grace) {
    grpc::Server* server = nullptr;
    {
        std::lock_guard lock(mutex_);
        // Set even when no server was started, so a later start does nothing.
        phase_ = Phase::stopped;
        // The pointer stays valid after the lock is released, because server_ is not reset here.
        // Holding the lock through the grace period would block wait and start.
        server = server_.get();
    }
    if (server)
        server->Shutdown(after(grace));
}

// Returns at once when no server is running; otherwise it blocks until another thread calls
// shutdown and the calls have ended.
void ServerHost::wait() {
    grpc::Server* server = nullptr;
    {
        std::lock_guard lock(mutex_);
        server = server_.get();
    }
    if (server)
        server->Wait();
}

} // namespace corvane::server
