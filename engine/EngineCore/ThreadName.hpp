#pragma once

#include <string_view>

namespace corvane::engine {

// Names the calling thread; the kernel keeps at most 15 bytes, so longer names are cut there.
void setCurrentThreadName(std::string_view name) noexcept;

} // namespace corvane::engine
