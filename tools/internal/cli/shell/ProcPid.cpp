/*
 * Finds and identifies processes through pidfiles, /proc and pidfds. A pid read from a file is
 * only a number that the system may reuse, so a PidHandle pins the process first and isOurDaemon
 * then compares its program name and user. The /proc readers report failure as an empty string, 0
 * or -1, not as an error, so an unreadable process fails the checks.
 */
#include "internal/cli/shell/ProcPid.hpp"

#include "common/AtomicFile.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace corvane::tools::cli {

namespace {

std::string readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

pid_t parsePidText(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Zero and negative values are refused because kill() takes them as process groups, not one
    // process. The upper limit is the largest signed 32-bit value. "4321\n" gives 4321, while "12
    // 34" gives 0 because parsing stops at the blank.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || v <= 0 || v > 0x7fffffff) {
        return 0;
    }
    return static_cast<pid_t>(v);
}

pid_t readPidFile(const std::string& path) {
    const pid_t pid = parsePidText(readSmallFile(path));
    // Signal 0 delivers nothing and only checks existence and permission, so another user's
    // process gives 0 as well.
    if (pid <= 0 || ::kill(pid, 0) != 0) {
        return 0;
    }
    return pid;
}

MaybeError writePidFile(const std::string& path, pid_t pid) {
    common::AtomicWriteOptions options;
    options.mode = 0644;
    // The temporary file sits beside the target, because a rename cannot cross file systems.
    options.temporaryPattern = path + ".tmpXXXXXX";
    const auto failure = common::writeFileAtomically(path, std::to_string(pid) + "\n", options);
    if (!failure) {
        return std::nullopt;
    }
    switch (failure->step) {
    case common::AtomicWriteStep::create:
        return Error::text("open " + failure->file + ": " + failure->reason());
    case common::AtomicWriteStep::rename:
        return Error::text("rename " + failure->temporary + ": " + failure->reason());
    case common::AtomicWriteStep::syncDirectory:
        return Error::text("sync " + failure->file + ": " + failure->reason());
    default:
        return Error::text("write " + failure->file + ": " + failure->reason());
    }
}

std::string exeBaseNameOf(std::string_view link) {
    constexpr std::string_view deleted = " (deleted)";
    // Linux adds this suffix once the program file has been removed or replaced, as an upgrade
    // does. "/usr/bin/corvaned (deleted)" still gives "corvaned".
    if (link.size() >= deleted.size() && link.substr(link.size() - deleted.size()) == deleted) {
        link.remove_suffix(deleted.size());
    }
    const size_t slash = link.rfind('/');
    return std::string(slash == std::string_view::npos ? link : link.substr(slash + 1));
}

std::string exeBaseName(pid_t pid) {
    char buf[4096];
    const std::string path = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n <= 0) {
        return {};
    }
    // readlink writes no terminating zero, so the length must come from its result.
    return exeBaseNameOf(std::string_view(buf, static_cast<size_t>(n)));
}

char statState(std::string_view stat) {
    // The program name stands in parentheses and may itself hold ')' or blanks, so the search runs
    // from the end: "42 (a) b) S 1" gives 'S'.
    const size_t paren = stat.rfind(')');
    if (paren == std::string_view::npos) {
        return 0;
    }
    for (size_t i = paren + 1; i < stat.size(); ++i) {
        if (stat[i] != ' ') {
            return stat[i];
        }
    }
    return 0;
}

bool isZombie(pid_t pid) {
    return statState(readSmallFile("/proc/" + std::to_string(pid) + "/stat")) == 'Z';
}

long processUid(pid_t pid) {
    std::istringstream in(readSmallFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line)) {
        // The Uid line lists several ids, and the first is the real one.
        if (line.rfind("Uid:", 0) == 0) {
            long uid = -1;
            std::istringstream(line.substr(4)) >> uid;
            return uid;
        }
    }
    return -1;
}

PidHandle::PidHandle(pid_t pid) : pid_(pid) {
    if (pid > 0) {
        // A failed call returns -1, which is the value valid() treats as no process.
        fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    }
}

PidHandle::~PidHandle() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

PidHandle::PidHandle(PidHandle&& o) noexcept : pid_(o.pid_), fd_(o.fd_) {
    // The moved-from handle gives up the descriptor, so it is closed once.
    o.fd_ = -1;
}

int PidHandle::signal(int sig) const {
    if (fd_ < 0) {
        return ESRCH;
    }
    return ::syscall(SYS_pidfd_send_signal, fd_, sig, nullptr, 0) == 0 ? 0 : errno;
}

bool PidHandle::isOurDaemon() const {
    if (!alive()) {
        return false;
    }
    // An unreadable exe link gives an empty name, which does not match.
    const bool ours = exeBaseName(pid_) == "corvaned" && processUid(pid_) == static_cast<long>(::getuid());
    // Still alive after the look: what /proc showed was this process, not a successor.
    return ours && alive();
}

} // namespace corvane::tools::cli
