#pragma once

// Replaces the global operator new so a test can count the allocations made on its own thread, or
// make one of them fail.
// Include this from exactly one .cpp of an executable (each *_allocation_test.cpp is its own
// program): a replaced operator new may not be inline, so it is defined here once per program, and a
// second including file in the same program would define it twice.

#include <cstdint>
#include <cstdlib>
#include <new>

namespace corvane::engine::testing {

inline thread_local std::int64_t threadAllocations = 0;
// The allocation (counted from 1) on this thread that throws bad_alloc; 0 fails none.
inline thread_local std::int64_t failingAllocation = 0;

// Calls of the global operator new made so far on the calling thread.
inline std::int64_t allocationsOnThisThread() {
    return threadAllocations;
}

// The nth allocation from now on the calling thread fails; 0 fails none.
inline void failAllocation(std::int64_t nth) {
    failingAllocation = nth;
}

} // namespace corvane::engine::testing

void* operator new(std::size_t size) {
    ++corvane::engine::testing::threadAllocations;
    if (auto& failing = corvane::engine::testing::failingAllocation; failing > 0 && --failing == 0) {
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
// GCC pairs the inlined malloc above with these frees and warns; they do match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop
