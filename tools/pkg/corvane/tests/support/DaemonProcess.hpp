#pragma once

// A real daemon for tests: corvaned on a socket in a fresh temporary directory, with its data, record
// store, recordings and the XDG directories under it.

#include "FakeDaemon.hpp"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::testing {

class DaemonProcess {
public:
    // The daemon program: CORVANED when set, else the staged corvaned found from the test binary's
    // build tree; none when there is neither.
    static std::optional<std::string> program();

    enum class Start { now, later };

    // Starts the program with --no-hardware --no-audio and the extra arguments; ready (its socket
    // accepts connections) once the constructor returns. Data, store, recordings and secrets default
    // to the temporary directory unless the extra arguments name them. With Start::later nothing
    // runs until start(), though the socket path is already known.
    explicit DaemonProcess(const std::string& program, std::vector<std::string> extra = {},
                           Start when = Start::now);
    ~DaemonProcess();
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    const std::string& socketPath() const { return socket_; }
    const std::string& dir() const { return dir_.path(); }
    pid_t pid() const { return process_ ? process_->pid() : -1; }
    std::string output() const;
    // The daemon's environment (its HOME, XDG directories and CORVANE_SOCKET), for clients run
    // beside it.
    const std::vector<std::string>& environment() const { return env_; }

    // Starts the daemon on the same socket path and directories, after an earlier stop or none;
    // ready once it returns. Throws when it is running already or does not come up.
    void start();
    // SIGTERM and the orderly stop (SIGKILL after 30 s); the exit status, 128 + signal when killed.
    int stop();
    // SIGKILL: no orderly stop at all; the exit status (128 + 9).
    int kill();

    // A cf32 recording of a quiet tone and its JSON sidecar in the temporary directory; the
    // samples path.
    std::string writeCf32(const std::string& name, uint64_t sampleRate, uint64_t centerHz,
                          double seconds = 1.0) const;

private:
    void awaitSocket();
    int end(int signal);

    TempDir dir_;
    std::string socket_;
    std::string log_;
    std::vector<std::string> args_;
    std::vector<std::string> env_;
    std::optional<corvane::testing::TestProcess> process_;
    int status_ = -1;
};

} // namespace corvane::tools::testing
