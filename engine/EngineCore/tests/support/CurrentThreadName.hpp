#pragma once

#include <pthread.h>

#include <string>

namespace corvane::engine::testing {

// The calling thread's name as the kernel keeps it (at most 15 bytes).
inline std::string currentThreadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

} // namespace corvane::engine::testing
