#pragma once

#include <cerrno>
#include <functional>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace corvane::testing {

// The ways a thread start fails, for a seam that refuses: the process at its thread limit, or out
// of memory for the thread's state. `what` is the text the failure carries.
struct ThreadRefusal {
    const char* name;
    std::function<void()> refuse;
    std::string what;
};

inline const std::vector<ThreadRefusal>& threadRefusals() {
    static const std::vector<ThreadRefusal> refusals = {
        {"at the thread limit", [] { throw std::system_error(EAGAIN, std::generic_category(), "thread"); },
         std::system_error(EAGAIN, std::generic_category(), "thread").what()},
        {"out of memory", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
    };
    return refusals;
}

} // namespace corvane::testing
