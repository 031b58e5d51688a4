#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::engine {

// Names the calling thread; the kernel keeps at most 15 bytes, so longer names are cut there.
void setCurrentThreadName(std::string_view name) noexcept;

// The last `n` characters of `id`, all of it when shorter: what tells one kind's threads apart there.
inline std::string lastChars(std::string_view id, std::size_t n) {
    return std::string(id.size() <= n ? id : id.substr(id.size() - n));
}

} // namespace corvane::engine
