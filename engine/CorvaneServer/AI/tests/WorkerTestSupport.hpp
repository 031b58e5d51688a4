/*
 * Sets up a WorkerProcess around the fake corv and lets a test see what the fake did, through the
 * record files in the fixture's folder.
 */
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CorvaneServer/AI/WorkerProcess.hpp"
#include "EngineCore/Devices/tests/IQTestSupport.hpp"

namespace corvane::server::testing {

using engine::testing::TempDir;

// A file that does not exist gives no lines, the same as an empty one; lastPid relies on this
// before the fake has started.
inline std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

inline bool running(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

// The fake corv in `mode`, recording its runs in a folder of its own, with a cleanup that the
// fixture drains last.
struct WorkerFixture {
    TempDir dir;
    std::shared_ptr<WorkerCleanup> cleanup = std::make_shared<WorkerCleanup>();
    // Takes a copy of cleanup, so cleanup must stay declared above it.
    WorkerProcess worker{CORVANE_FAKE_CORV, {}, "/tmp/corvaned-test.sock", 5, cleanup};

    explicit WorkerFixture(const char* mode) {
        ::setenv("FAKE_CORV_MODE", mode, 1);
        ::setenv("FAKE_CORV_RECORD", dir.path().c_str(), 1);
    }
    ~WorkerFixture() {
        // Drained while the folder and variables still exist, since workers may outlive their
        // check.
        cleanup->drain();
        ::unsetenv("FAKE_CORV_MODE");
        ::unsetenv("FAKE_CORV_RECORD");
    }
    pid_t lastPid() const {
        const auto pids = linesOf(dir / "pids");
        return pids.empty() ? -1 : static_cast<pid_t>(std::stoi(pids.back()));
    }
};

} // namespace corvane::server::testing
