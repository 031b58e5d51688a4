#include "CorvaneServer/PrivateDirectory.hpp"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane::server {

namespace {

std::error_code makeOne(const std::string& directory) {
    if (::mkdir(directory.c_str(), 0700) == 0)
        return {};
    int code = errno;
    struct stat info {};
    if (code == EEXIST && ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return {};
    return std::error_code(code == EEXIST ? ENOTDIR : code, std::generic_category());
}

} // namespace

std::string parentDirectory(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::error_code createPrivateDirectories(const std::string& directory) {
    // Each prefix ending before a "/" is a parent; the whole path comes last.
    for (std::size_t slash = directory.find('/', 1); slash != std::string::npos;
         slash = directory.find('/', slash + 1)) {
        if (directory[slash - 1] == '/')
            continue;
        if (auto error = makeOne(directory.substr(0, slash)))
            return error;
    }
    if (directory.empty() || directory.back() == '/')
        return {};
    return makeOne(directory);
}

std::optional<std::string> privateDirectoryProblem(const std::string& directory) {
    struct stat info {};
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
