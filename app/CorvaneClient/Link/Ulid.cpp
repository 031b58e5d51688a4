/*
 * Makes identifiers from a millisecond time and 80 bits that are random for a new millisecond and
 * counted up within the same one. ULID::make shares one generator across the process, and its
 * mutex keeps concurrent callers from getting the same count.
 */
#include "CorvaneClient/Link/Ulid.hpp"

#include "pkg/corvane/link/Crockford.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace corvane::app {

namespace {

void systemRandom(std::uint8_t* out, std::size_t n) {
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so it is called
    // until the buffer is full.
    while (got < n) {
        const ssize_t r = ::getrandom(out + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Without a secure random source no identifier can be made at all.
            std::perror("getrandom");
            std::abort();
        }
        got += static_cast<std::size_t>(r);
    }
}

// Truncated toward zero, as the text of a time is; before 1970 is 0.
std::uint64_t unixMillis(std::chrono::system_clock::time_point now) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

} // namespace

std::string ULID::string() const {
    return link::crockfordText(bytes);
}

std::string ULID::string(const std::string& prefix) const {
    return prefix + string();
}

ULID ULID::make(std::chrono::system_clock::time_point now) {
    static UlidGenerator generator;
    return generator.next(now);
}

UlidGenerator::UlidGenerator(RandomSource random)
    : random_(random ? std::move(random) : RandomSource(systemRandom)) {}

ULID UlidGenerator::next(std::chrono::system_clock::time_point now) {
    return next(unixMillis(now));
}

ULID UlidGenerator::next(std::uint64_t ms) {
    ULID out;
    {
        std::lock_guard lock(mu_);
        // ms_ starts at 0, so without started_ a first call for time 0 would skip the random
        // source.
        if (started_ && ms == ms_) {
            // Adds one with carry from the last byte: an ending of 00 FF becomes 01 00, and the
            // loop stops at the first byte that does not wrap.
            for (std::size_t i = entropy_.size(); i-- > 0;) {
                if (++entropy_[i] != 0) {
                    break;
                }
            }
        } else {
            random_(entropy_.data(), entropy_.size());
            ms_ = ms;
            started_ = true;
        }
        for (std::size_t i = 0; i < 10; ++i) {
            out.bytes[6 + i] = entropy_[i];
        }
    }
    for (std::size_t i = 0; i < 6; ++i) {
        // Highest byte first, so byte order is time order: 0x0102 gives bytes[4] = 1 and bytes[5]
        // = 2.
        out.bytes[i] = static_cast<std::uint8_t>(ms >> (8 * (5 - i)));
    }
    return out;
}

} // namespace corvane::app
