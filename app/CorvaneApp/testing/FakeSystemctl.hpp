#pragma once

// The app's systemd unit under a test's hand: a systemctl first on PATH that logs its arguments and
// answers from files, and an install tree that ships the unit.

#include "Session/EngineAgent.hpp"
#include "TempDir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvane::app::testing {

// A systemctl first on PATH: logs its arguments, answers show from a file (or runs showRun when
// given), and restarts as told.
struct FakeSystemctl {
    corvane::testing::TempDir dir{"corv-systemctl"};
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";

    explicit FakeSystemctl(const std::string& show, const std::string& restart = "exit 0",
                           const std::string& enable = "exit 0", const std::string& showRun = "") {
        std::filesystem::create_directories(dir.path() + "/bin");
        std::ofstream(dir.path() + "/show.txt") << show;
        std::ofstream script(dir.path() + "/bin/systemctl");
        script << "#!/bin/sh\n"
               << "echo \"$*\" >> '" << dir.path() << "/calls.txt'\n"
               << "case \"$2\" in\n"
               << "  show) " << (showRun.empty() ? "cat '" + dir.path() + "/show.txt'" : showRun) << " ;;\n"
               << "  restart) " << restart << " ;;\n"
               << "  enable) " << enable << " ;;\n"
               << "esac\n";
        script.close();
        ::chmod((dir.path() + "/bin/systemctl").c_str(), 0755);
        ::setenv("PATH", (dir.path() + "/bin:" + oldPath).c_str(), 1);
    }
    ~FakeSystemctl() { ::setenv("PATH", oldPath.c_str(), 1); }
    std::vector<std::string> calls() const {
        std::ifstream in(dir.path() + "/calls.txt");
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) {
            out.push_back(l);
        }
        return out;
    }
};

struct AgentTree {
    corvane::testing::TempDir dir{"corv-agent"};
    EngineAgent::Config config;
    AgentTree() {
        std::filesystem::create_directories(dir.path() + "/tree/bin");
        std::filesystem::create_directories(dir.path() + "/tree/lib/systemd/user");
        std::ofstream(dir.path() + "/tree/lib/systemd/user/com.quenlo.daemon.service") << "[Unit]\n";
        std::ofstream(dir.path() + "/tree/bin/corvaned") << "#!/bin/sh\n";
        ::chmod((dir.path() + "/tree/bin/corvaned").c_str(), 0755);
        config.environment = {{"HOME", dir.path() + "/home"}, {"XDG_DATA_HOME", dir.path() + "/data"}};
        config.executableDir = dir.path() + "/tree/bin";
        config.socketPath = dir.path() + "/data/Corvane/corvane.sock";
        config.logPath = dir.path() + "/state/Corvane/corvaned.log";
        config.uid = ::geteuid();
        config.restartBound = std::chrono::seconds(1);
    }
};

} // namespace corvane::app::testing
