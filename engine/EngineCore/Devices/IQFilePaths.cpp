/*
 * Derives the names of an IQ file pair from any one of its paths and opens or measures such files.
 * Both file names are built on stem(), so a samples path, a sidecar path and a bare stem lead to
 * the same pair. The naming functions throw no engine errors and at most probe for existence,
 * while the two file checks throw an EngineError that carries the path.
 */
#include "EngineCore/Devices/IQFilePaths.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EngineCore/EngineError.hpp"

namespace corvane::engine::IQFilePaths {

namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

std::string stem(const std::string& path) {
    // Only one suffix comes off, so "a.cu8.json" gives "a.cu8", not "a".
    for (const char* suffix : {".cf32", ".cu8", ".json"}) {
        if (endsWith(path, suffix))
            return path.substr(0, path.size() - std::strlen(suffix));
    }
    return path;
}

std::string sidecarPath(const std::string& path) {
    return stem(path) + ".json";
}

std::string samplesPath(const std::string& path) {
    if (endsWith(path, ".cf32") || endsWith(path, ".cu8"))
        return path;
    const std::string base = stem(path);
    if (exists(base + ".cf32"))
        return base + ".cf32";
    if (exists(base + ".cu8"))
        return base + ".cu8";
    // With neither file present the caller still gets a name, and opening or measuring it then
    // reports the missing file.
    return base + ".cf32";
}

std::optional<SampleFormat> formatOfSamplesPath(const std::string& path) {
    if (endsWith(path, ".cf32"))
        return SampleFormat::cf32;
    if (endsWith(path, ".cu8"))
        return SampleFormat::cu8;
    return std::nullopt;
}

std::uint64_t requireRegularFile(const std::string& path, const std::string& what) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        throw EngineError::deviceIO("cannot stat " + what + ": " + std::strerror(errno), path);
    }
    if (!S_ISREG(info.st_mode))
        throw EngineError::invalidArgument(what + " is not a regular file", path);
    return static_cast<std::uint64_t>(info.st_size);
}

int openRegularFileForReading(const std::string& path, const std::string& what) {
    return openRegularFileForReading(path, what, "cannot open " + what);
}

int openRegularFileForReading(const std::string& path, const std::string& what,
                              const std::string& openFailure) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw EngineError::deviceIO(openFailure + ": " + std::strerror(errno), path);
    // Checks the descriptor and not the path, so the answer holds for the file actually opened
    // even if the path has been replaced meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw EngineError::invalidArgument(what + " is not a regular file", path);
    }
    // The flag served only the open; the other status flags are kept as they were.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace corvane::engine::IQFilePaths
