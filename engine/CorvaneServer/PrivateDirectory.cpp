/*
 * Derives a path's directory from its text alone, and judges an existing directory by a single
 * stat call, reporting the first failed check as a message.
 */
#include "CorvaneServer/PrivateDirectory.hpp"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane::server {

std::string parentDirectory(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // A slash at index 0 needs its own case, since substr(0, 0) would be empty; "/run/a.sock" has
    // its last slash at 4 and gives "/run".
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<std::string> privateDirectoryProblem(const std::string& directory) {
    struct stat info {};
    // stat follows symbolic links, so a link is judged by its target.
    if (::stat(directory.c_str(), &info) != 0)
        return "cannot inspect " + directory + ": " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return directory + " is not a directory";
    if (info.st_uid != ::geteuid())
        return directory +
               " belongs to another user; the socket's directory must be private to the daemon's user";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return directory +
               " can be written by other users; the socket's directory must be private (chmod 700 " +
               directory + ")";
    return std::nullopt;
}

} // namespace corvane::server
