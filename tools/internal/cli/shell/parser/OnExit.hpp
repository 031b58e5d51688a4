#pragma once

#include <functional>

namespace corvane::tools::cli {

// Runs its function when the scope ends, whichever way it ends.
struct OnExit {
    std::function<void()> fn;
    ~OnExit() {
        if (fn) {
            fn();
        }
    }
};

} // namespace corvane::tools::cli
