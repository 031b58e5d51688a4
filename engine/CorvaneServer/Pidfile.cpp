#include "CorvaneServer/Pidfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "CorvaneServer/PrivateDirectory.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server {

namespace {

engine::EngineError pidfileError(const std::string& path, const std::string& reason) {
    return engine::EngineError::internalError("cannot write the pidfile: " + reason, path);
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const auto n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

void writePidfile(const std::string& path, pid_t pid) {
    const std::string directory = parentDirectory(path);
    if (const auto error = createPrivateDirectories(directory)) {
        throw pidfileError(path, "cannot create " + directory + ": " + error.message());
    }
    std::string temporary = path + ".XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        throw pidfileError(path, std::strerror(errno));
    }
    temporary = name.data();
    const std::string text = std::to_string(pid) + "\n";
    errno = 0;
    int error = 0;
    if (::fchmod(fd, 0644) != 0 || !writeAll(fd, text) || ::fsync(fd) != 0) {
        error = errno != 0 ? errno : EIO;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw pidfileError(path, std::strerror(error));
    }
    // The rename itself survives a crash only once the directory is synced.
    if (const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void removePidfile(const std::string& path) noexcept {
    ::unlink(path.c_str());
}

} // namespace corvane::server
