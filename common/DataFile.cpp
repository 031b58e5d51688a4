/*
 * Loads and replaces whole files and works out the path of a data file. System errors end in one
 * helper that throws, so callers see either a result or an exception; only a file missing on
 * reading is an ordinary outcome. Writing prepares the directory first, then turns the step
 * reported by the atomic writer into an operation name for the message.
 */
#include "common/DataFile.hpp"

#include "common/AtomicFile.hpp"
#include "common/Paths.hpp"
#include "common/PrivateDirectory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace corvane::common {

namespace {

[[noreturn]] void fail(int error, const std::string& op, const std::string& path) {
    throw std::system_error(error, std::generic_category(), op + " " + path);
}

// "/x/a.json" gives "/x", "/a.json" gives "/", and "a.json" gives ".".
std::string dirOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::optional<std::string> readFileIfExists(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        fail(errno, "open", path);
    }
    std::string data;
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // Saved first, since close may overwrite errno.
            const int err = errno;
            ::close(fd);
            fail(err, "read", path);
        }
        if (n == 0) {
            break;
        }
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

void writeFileAtomic(const std::string& path, const std::string& prefix, std::string_view contents) {
    const std::string dir = dirOf(path);
    if (const auto error = createPrivateDirectories(dir)) {
        fail(error.value(), "mkdir", dir);
    }
    AtomicWriteOptions options;
    options.mode = 0600;
    // The temporary sits beside the target because rename cannot cross file systems.
    options.temporaryPattern = dir + "/" + prefix + "XXXXXX.tmp";
    const auto failure = writeFileAtomically(path, contents, options);
    if (!failure) {
        return;
    }
    switch (failure->step) {
    case AtomicWriteStep::create:
        // Names the pattern, not the last name tried. Since fail never returns, no case runs into
        // the next.
        fail(failure->error, "create", options.temporaryPattern);
    case AtomicWriteStep::write:
        fail(failure->error, "write", failure->file);
    case AtomicWriteStep::mode:
        fail(failure->error, "chmod", failure->file);
    case AtomicWriteStep::sync:
    // The file tells the two apart: the temporary for sync, the directory for syncDirectory, when
    // the new contents are already in place.
    case AtomicWriteStep::syncDirectory:
        fail(failure->error, "fsync", failure->file);
    case AtomicWriteStep::close:
        fail(failure->error, "close", failure->file);
    case AtomicWriteStep::rename:
        // Leaves the switch so that the message can name both temporary and target.
        break;
    }
    fail(failure->error, "rename " + failure->temporary, path);
}

std::string dataFilePath(const std::function<std::optional<std::string>(const std::string&)>& lookup,
                         const std::string& fileName) {
    // An unusable value is passed over like an unset one, and HOME is looked up next.
    if (auto v = lookup("XDG_DATA_HOME"); v && UsableXdgBase(*v)) {
        return *v + "/Corvane/" + fileName;
    }
    std::string home;
    if (auto v = lookup("HOME"); v && !v->empty()) {
        home = *v;
    } else {
        home = HomeDirectory();
    }
    return home + "/.local/share/Corvane/" + fileName;
}

} // namespace corvane::common
