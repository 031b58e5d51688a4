/*
 * Generates prefixed ULIDs that keep increasing within the process. NewID() reads the clock, then
 * under one lock either draws fresh random bytes for a new millisecond or adds one to the previous
 * bytes, and encode() packs both parts into text. All callers share the single generator, and a
 * failing random source or an exhausted random part aborts the process.
 */
#include "pkg/corvane/base/Ulid.hpp"

#include "pkg/corvane/link/Crockford.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace corvane::tools {

namespace {

struct Generator {
    std::mutex mu;
    uint64_t lastMs = 0;
    std::array<uint8_t, 10> entropy{};
    bool started = false;
};

Generator& generator() {
    static Generator g;
    return g;
}

void fillRandom(std::array<uint8_t, 10>& out) {
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what it already has.
    while (got < out.size()) {
        const ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror("getrandom");
            std::abort();
        }
        got += static_cast<size_t>(n);
    }
}

// Adds one to the 80-bit random part; exhausting it within one millisecond is fatal.
void increment(std::array<uint8_t, 10>& e) {
    // Goes from the last byte to the first and stops once a byte does not wrap: an ending of 00 ff
    // becomes 01 00.
    for (size_t i = e.size(); i-- > 0;) {
        if (++e[i] != 0) {
            return;
        }
    }
    std::fputs("ULID random part exhausted within one millisecond\n", stderr);
    std::abort();
}

std::string encode(uint64_t ms, const std::array<uint8_t, 10>& e) {
    // 128 bits, big-endian: 6 bytes of time, then the 10 random bytes.
    std::array<uint8_t, 16> b{};
    // The top byte goes first (shift 40, then 32, down to 0), so byte order equals time order.
    for (int i = 0; i < 6; ++i) {
        b[static_cast<size_t>(i)] = static_cast<uint8_t>(ms >> (8 * (5 - i)));
    }
    for (size_t i = 0; i < 10; ++i) {
        b[6 + i] = e[i];
    }
    return link::crockfordText(b);
}

} // namespace

std::string NewID(const std::string& prefix) {
    Generator& g = generator();
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    uint64_t ms = static_cast<uint64_t>(now) & ((uint64_t{1} << 48) - 1);
    // The clock was read before the lock, so a thread may arrive here with an older millisecond
    // than lastMs; the branch below covers that too.
    std::lock_guard lock(g.mu);
    if (g.started && ms <= g.lastMs) {
        // Same millisecond (or the clock stepped back): keep the order strictly increasing.
        ms = g.lastMs;
        increment(g.entropy);
    } else {
        fillRandom(g.entropy);
        g.lastMs = ms;
        g.started = true;
    }
    return prefix + encode(ms, g.entropy);
}

const std::string& ProcessClientID() {
    // Initialised on the first call, once even when threads race for it.
    static const std::string id = NewID("cli_");
    return id;
}

} // namespace corvane::tools
