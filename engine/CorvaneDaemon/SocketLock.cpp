/*
 * Takes a non-blocking flock on a file beside the socket, then checks that the locked file is
 * still the one the path names. A process can open the file just before its holder unlinks it and
 * so win a lock on a file that newcomers no longer find. Such a lock is dropped and the next round
 * opens the path afresh.
 */
#include "CorvaneDaemon/SocketLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "EngineCore/EngineError.hpp"

namespace corvane::daemon {

namespace {

using engine::EngineError;

// A holder removes the file before it lets go, so a lock won on a file already unlinked (or replaced)
// is worth nothing and is taken again; a few rounds are plenty.
constexpr int lockAttempts = 16;

// Reads errno, so nothing that may change it can come between the failed call and this one.
EngineError lockError(const std::string& path, const char* what) {
    return EngineError::internalError(
        std::string("cannot ") + what + " " + path + ": " + std::strerror(errno), path);
}

} // namespace

std::string SocketLock::pathFor(const std::string& socketPath) {
    return socketPath + ".lock";
}

SocketLock::SocketLock(const std::string& socketPath) : path_(pathFor(socketPath)) {
    for (int attempt = 0; attempt < lockAttempts; ++attempt) {
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            throw lockError(path_, "open");
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            // close() may overwrite errno, so the value is kept for the test below and put back
            // for lockError.
            const int code = errno;
            ::close(fd);
            if (code == EWOULDBLOCK)
                throw EngineError(EngineError::Code::socketInUse,
                                  "another corvaned is listening on " + socketPath, socketPath);
            errno = code;
            throw lockError(path_, "lock");
        }
        struct stat held {};
        struct stat named {};
        // Device and inode together identify a file. A failed lstat, as when the path is gone,
        // counts as a mismatch and leads to another round.
        if (::fstat(fd, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
    throw EngineError::internalError("cannot lock " + path_ + ": it keeps being replaced", path_);
}

SocketLock::~SocketLock() {
    ::unlink(path_.c_str());
    ::close(fd_);
}

} // namespace corvane::daemon
