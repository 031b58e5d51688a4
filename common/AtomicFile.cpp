#include "common/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace corvane::common {

namespace {

constexpr std::string_view kRandomMark = "XXXXXX";
// A random name taken already is drawn again; this many taken in a row means something else is wrong.
constexpr int kNameAttempts = 100;

std::uint64_t randomBits() {
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) {
        return bits;
    }
    // No entropy yet (early boot): the name needs to be unlikely, not secret; O_EXCL keeps it safe.
    static std::atomic<std::uint64_t> counter{0};
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return (now ^ (static_cast<std::uint64_t>(::getpid()) << 32)) * 0x9E3779B97F4A7C15ull + counter++;
}

std::string drawName(const std::string& pattern, std::size_t mark) {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = pattern;
    std::uint64_t bits = randomBits();
    for (std::size_t i = 0; i < kRandomMark.size(); ++i) {
        name[mark + i] = letters[bits % (sizeof letters - 1)];
        bits /= sizeof letters - 1;
    }
    return name;
}

// 0 when every byte went out, else the error number. A write of nothing would loop for ever; it is EIO.
int writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A file system that cannot sync a directory (EINVAL) has nothing of it to lose.
int syncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return error;
}

} // namespace

std::string AtomicWriteFailure::reason() const {
    return std::strerror(error);
}

std::optional<AtomicWriteFailure> writeFileAtomically(const std::string& path, std::string_view data,
                                                      const AtomicWriteOptions& options) {
    const std::string pattern = options.temporaryPattern.empty() ? path + ".tmp-" + std::string(kRandomMark)
                                                                 : options.temporaryPattern;
    const std::size_t mark = pattern.rfind(kRandomMark);

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        temporary = mark == std::string::npos ? pattern : drawName(pattern, mark);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && (errno != EEXIST || mark == std::string::npos)) {
            break;
        }
    }
    if (fd < 0) {
        return AtomicWriteFailure{AtomicWriteStep::create, temporary, temporary, errno};
    }

    std::optional<AtomicWriteFailure> failure;
    auto failAt = [&](AtomicWriteStep step, int error) {
        if (!failure) {
            failure = AtomicWriteFailure{step, temporary, temporary, error};
        }
    };
    if (const int error = writeAll(fd, data); error != 0) {
        failAt(AtomicWriteStep::write, error);
    }
    // fchmod, not the open's mode: the umask does not apply, and the bytes stay private until written.
    if (!failure && ::fchmod(fd, options.mode) != 0) {
        failAt(AtomicWriteStep::mode, errno);
    }
    if (!failure && options.sync && ::fsync(fd) != 0) {
        failAt(AtomicWriteStep::sync, errno);
    }
    if (::close(fd) != 0) {
        failAt(AtomicWriteStep::close, errno);
    }
    if (!failure && ::rename(temporary.c_str(), path.c_str()) != 0) {
        failure = AtomicWriteFailure{AtomicWriteStep::rename, path, temporary, errno};
    }
    if (failure) {
        ::unlink(temporary.c_str());
        return failure;
    }
    if (!options.sync) {
        return std::nullopt;
    }
    // The rename itself survives a crash only once the directory is synced.
    const std::string directory = directoryOf(path);
    if (const int error = syncDirectory(directory); error != 0) {
        return AtomicWriteFailure{AtomicWriteStep::syncDirectory, directory, temporary, error};
    }
    return std::nullopt;
}

} // namespace corvane::common
