#include "common/PrivateDirectory.hpp"

#include <cerrno>

#include <sys/stat.h>

namespace corvane::common {

namespace {

std::error_code makeOne(const std::string& directory) {
    if (::mkdir(directory.c_str(), 0700) == 0) {
        // mkdir applies the umask; a umask that takes the owner's bits would leave it unusable.
        if (::chmod(directory.c_str(), 0700) != 0)
            return std::error_code(errno, std::generic_category());
        return {};
    }
    int code = errno;
    struct stat info {};
    if (code == EEXIST && ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return {};
    return std::error_code(code == EEXIST ? ENOTDIR : code, std::generic_category());
}

} // namespace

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

} // namespace corvane::common
