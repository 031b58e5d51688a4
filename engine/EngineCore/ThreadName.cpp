/*
 * Copies the name into a terminated 16-byte buffer, since a string_view may lack the terminator
 * and Linux rejects longer names outright.
 */
#include "EngineCore/ThreadName.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstring>

namespace corvane::engine {

void setCurrentThreadName(std::string_view name) noexcept {
    char buffer[16];
    const std::size_t length = std::min<std::size_t>(name.size(), 15);
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
    pthread_setname_np(pthread_self(), buffer);
}

} // namespace corvane::engine
