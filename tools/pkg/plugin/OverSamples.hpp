#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane::tools::plugin {

// An allocator that leaves new elements uninitialised where a plain value is asked for, so that a
// vector grown by resize() before a copy into it is written once rather than zeroed first.
template <typename T> class DefaultInitAllocator : public std::allocator<T> {
public:
    using std::allocator<T>::allocator;
    template <typename U> struct rebind {
        using other = DefaultInitAllocator<U>;
    };

    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args> void construct(U* p, Args&&... args) {
        std::construct_at(p, std::forward<Args>(args)...);
    }
};

// The samples of one over: resize(n) leaves the new samples unset; resize(n, 0.0F) zeroes them.
using OverSamples = std::vector<float, DefaultInitAllocator<float>>;

} // namespace corvane::tools::plugin
