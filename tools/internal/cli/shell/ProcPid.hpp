#pragma once

#include "pkg/corvane/base/Error.hpp"

#include <sys/types.h>

#include <string>
#include <string_view>

namespace corvane::tools::cli {

// The pidfile text as a pid: trailing newlines, carriage returns and blanks ignored; 0 unless it is
// a decimal integer above 0.
pid_t parsePidText(std::string_view text);
// The pidfile's pid when it names a process that exists and may be signalled; else 0.
pid_t readPidFile(const std::string& path);
// Writes "<pid>\n" atomically (a temporary file renamed into place), mode 0644.
MaybeError writePidFile(const std::string& path, pid_t pid);

// The base name of readlink /proc/<pid>/exe, its " (deleted)" suffix removed; empty when unreadable.
std::string exeBaseName(pid_t pid);
std::string exeBaseNameOf(std::string_view link);
// The process state letter of a /proc/<pid>/stat text: the first non-blank after the last ')'.
char statState(std::string_view stat);
bool isZombie(pid_t pid);
// The real uid of the process, -1 when unknown.
long processUid(pid_t pid);

// A process held by a pidfd, so a signal cannot reach another process that reused the pid.
class PidHandle {
public:
    // Opens a pidfd for pid; invalid when the process does not exist.
    explicit PidHandle(pid_t pid);
    ~PidHandle();
    PidHandle(const PidHandle&) = delete;
    PidHandle& operator=(const PidHandle&) = delete;
    PidHandle(PidHandle&& o) noexcept;
    PidHandle& operator=(PidHandle&&) = delete;

    bool valid() const { return fd_ >= 0; }
    pid_t pid() const { return pid_; }
    // 0 on success, else the errno.
    int signal(int sig) const;
    bool alive() const { return signal(0) == 0; }
    // The process is a corvaned running as this user (checked through /proc while the pidfd holds it).
    bool isOurDaemon() const;

private:
    pid_t pid_;
    int fd_ = -1;
};

} // namespace corvane::tools::cli
