#pragma once

// Runs a piece of a test in a child process, which may take a mount namespace or a resource limit of
// its own without touching the test runner.

#include <functional>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::server::testing {

constexpr int skipStatus = 77;

struct ChildResult {
    int status = -1;
    std::string report;
};

// Runs `body` in a child; its answer comes back through a pipe. The child exits 77 to ask for a skip.
inline ChildResult inChild(const std::function<std::string()>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string report;
        int status = 0;
        try {
            report = body();
        } catch (const std::exception& failure) {
            report = std::string("threw: ") + failure.what();
        }
        if (report == "skip")
            status = skipStatus;
        (void)!::write(pipeFds[1], report.data(), report.size());
        ::_exit(status);
    }
    ::close(pipeFds[1]);
    ChildResult result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        result.report.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// In the calling (child) process only: a private mount namespace with a tmpfs of `options` at
// `path`. False where the process may not mount.
inline bool mountSmallTmpfs(const std::string& path, const char* options) {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", path.c_str(), "tmpfs", 0, options) == 0;
}

} // namespace corvane::server::testing
