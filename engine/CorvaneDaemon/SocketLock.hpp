#pragma once

#include <string>

namespace corvane::daemon {

// An exclusive hold on "<socket path>.lock" for the daemon's whole life. Two daemons started at the
// same moment both find no live socket, and the second one's bind would remove the first one's
// socket; the lock lets only one of them go on to probe and bind.
class SocketLock {
public:
    // The socket's directory must exist. Throws EngineError: SOCKET_IN_USE ("another corvaned is
    // listening on <socket path>") when another process holds the lock, INTERNAL when the file cannot be
    // opened or locked.
    explicit SocketLock(const std::string& socketPath);
    // Removes the lock file, then releases the lock.
    ~SocketLock();
    SocketLock(const SocketLock&) = delete;
    SocketLock& operator=(const SocketLock&) = delete;

    const std::string& path() const noexcept { return path_; }

    static std::string pathFor(const std::string& socketPath);

private:
    std::string path_;
    int fd_ = -1;
};

} // namespace corvane::daemon
