#pragma once

#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace corvane::engine::testing {

// The calling thread's name as the kernel keeps it (at most 15 bytes).
inline std::string currentThreadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// The names of every thread of this process, as the kernel lists them; a thread that ends while
// they are read may be missing.
inline std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    std::error_code unreadable;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", unreadable)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name))
            names.push_back(name);
    }
    return names;
}

} // namespace corvane::engine::testing
