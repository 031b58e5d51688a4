/*
 * Acquire opens and locks the file, then hands the descriptor to a FileLock as its sole owner; a
 * move leaves -1 behind, so each descriptor is closed once.
 */
#include "pkg/bookmarks/FileLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace corvane::tools::bookmarks {

Result<FileLock> FileLock::Acquire(const std::string& path) {
    const std::string lockPath = path + ".lock";
    const std::filesystem::path dir = std::filesystem::path(lockPath).parent_path();
    std::error_code ec;
    // A bare file name has no parent path, and then there is no directory to make.
    if (!dir.empty()) {
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            return Error::text("cannot make " + dir.string() + ": " + ec.message());
        }
    }
    // O_CLOEXEC stops a program started by exec from inheriting the descriptor and so prolonging
    // the lock; O_NOFOLLOW makes the open fail if the lock file is a symbolic link.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return Error::text("cannot open " + lockPath + ": " + std::strerror(errno));
    }
    int locked;
    do {
        // Blocks until the lock is free; a signal can interrupt the wait, which is then resumed.
        locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // Saved first because close may overwrite errno.
        const int code = errno;
        ::close(fd);
        return Error::text("cannot lock " + lockPath + ": " + std::strerror(code));
    }
    return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        ::close(fd_); // closing the last descriptor releases the flock
    }
}

} // namespace corvane::tools::bookmarks
