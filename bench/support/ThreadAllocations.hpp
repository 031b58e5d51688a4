#pragma once

// Replaces the global operator new to count the heap allocations of each thread, so a benchmark can
// report what one operation allocates. Include it in exactly one source file of a benchmark program.

#include <cstdint>
#include <cstdlib>
#include <new>

namespace corvane::bench {
inline thread_local std::uint64_t threadAllocations = 0;
}

// GCC pairs these as mismatched only because it sees malloc under a replaced operator new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t bytes) {
    ++corvane::bench::threadAllocations;
    if (void* p = std::malloc(bytes == 0 ? 1 : bytes))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop
