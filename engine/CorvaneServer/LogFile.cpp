/*
 * Opens the log file once and points the given descriptors at it, turning each failed step into an
 * error that names the expanded path.
 */
#include "CorvaneServer/LogFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "CorvaneServer/DaemonPaths.hpp"
#include "CorvaneServer/PrivateDirectory.hpp"

namespace corvane::server {

LogFileError::LogFileError(std::string path, std::string reason)
    : path_(std::move(path)), reason_(std::move(reason)),
      text_("cannot write the log file " + path_ + ": " + reason_) {}

void appendOutput(const std::string& logFile, const std::vector<int>& descriptors) {
    const std::string path = expandingTilde(logFile);
    if (const std::string directory = parentDirectory(path); createPrivateDirectories(directory)) {
        throw LogFileError(path, "cannot create " + directory);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw LogFileError(path, std::strerror(errno));
    }
    for (const int target : descriptors) {
        // dup2 leaves close-on-exec off on the new copy, but does nothing when both numbers are
        // equal, so that case is skipped here and has its flag cleared at the end.
        if (target != fd && ::dup2(fd, target) < 0) {
            // close may change errno, so the reason is saved first.
            const int error = errno;
            ::close(fd);
            throw LogFileError(path, std::strerror(error));
        }
    }
    // When the file landed on one of the descriptors itself (it was closed), that copy is kept.
    if (std::find(descriptors.begin(), descriptors.end(), fd) == descriptors.end()) {
        ::close(fd);
    } else {
        ::fcntl(fd, F_SETFD, 0);
    }
}

} // namespace corvane::server
