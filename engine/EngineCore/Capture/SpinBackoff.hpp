#pragma once

#include <sched.h>

namespace corvane::engine {

// A reader waiting out a writer that holds a sequence lock for a few stores: spin a little, then
// give the processor away so a preempted writer can finish.
class SpinBackoff {
public:
    void pause() noexcept {
        if (spins_ < spinLimit) {
            ++spins_;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#elif defined(__aarch64__)
            asm volatile("yield");
#endif
        } else {
            sched_yield();
        }
    }

private:
    static constexpr int spinLimit = 64;
    int spins_ = 0;
};

} // namespace corvane::engine
