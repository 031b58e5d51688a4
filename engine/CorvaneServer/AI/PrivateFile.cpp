#include "CorvaneServer/AI/PrivateFile.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::server {

namespace {

constexpr std::string_view temporaryMark = ".tmp-";

std::string systemText(int error) {
    return std::strerror(error);
}

// 0 when every byte went out, else the error number of the failing call. A call that writes nothing
// would loop for ever; it counts as an I/O error.
int writeAll(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t written = ::write(fd, data.data() + done, data.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        if (written == 0)
            return EIO;
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

} // namespace

void writePrivateFile(std::string_view data, const std::string& path) {
    const std::string temporary = path + std::string(temporaryMark) + std::to_string(::getpid());
    // No O_EXCL: a temporary of a crashed earlier process with the same id is simply reused.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw PrivateFileError("cannot write " + temporary + ": " + systemText(errno));
    // A reused temporary keeps its old mode through open(); the result does not matter, the rename does.
    (void)::fchmod(fd, 0600);
    int error = writeAll(fd, data);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw PrivateFileError("cannot write " + temporary + ": " + systemText(error));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
        ::unlink(temporary.c_str());
        throw PrivateFileError("cannot replace " + path + ": " + systemText(error));
    }
}

void sweepPrivateFileTemporaries(const std::string& path) noexcept {
    try {
        const std::size_t slash = path.rfind('/');
        const std::string directory = slash == std::string::npos
                                          ? std::string(".")
                                          : (slash == 0 ? std::string("/") : path.substr(0, slash));
        const std::string prefix =
            (slash == std::string::npos ? path : path.substr(slash + 1)) + std::string(temporaryMark);
        std::error_code error;
        for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
             entry.increment(error)) {
            if (entry->path().filename().string().starts_with(prefix)) {
                std::error_code ignored;
                std::filesystem::remove(entry->path(), ignored);
            }
        }
    } catch (...) {
        // Only allocation can throw here; a sweep that stops early is retried at the next load.
    }
}

} // namespace corvane::server
