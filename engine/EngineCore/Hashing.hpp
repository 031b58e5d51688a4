#pragma once

#include <cstddef>
#include <functional>

namespace corvane::engine {

// Folds one more hash into a running seed (the boost recipe), for value types hashed field by field.
inline void hashCombine(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T> inline void hashField(std::size_t& seed, const T& field) {
    hashCombine(seed, std::hash<T>{}(field));
}

} // namespace corvane::engine
