#pragma once

#include <cstddef>

namespace corvane::engine {

// Large zeroed memory straight from the kernel, mapped at set-up: the kernel's zeroing is the only
// write, and the region asks for huge pages, which take a block ring's copy and its readers
// through a few page-table entries instead of thousands. Owned by one object; made at set-up,
// never per block.
class PageMemory {
public:
    // bytes > 0 (a precondition); throws std::bad_alloc when the kernel refuses.
    explicit PageMemory(std::size_t bytes);
    ~PageMemory();
    PageMemory(const PageMemory&) = delete;
    PageMemory& operator=(const PageMemory&) = delete;

    void* data() const noexcept { return base_; }
    std::size_t size() const noexcept { return bytes_; }

    // A region of a huge page or more is aligned and rounded to huge pages, a smaller one to pages.
    static constexpr std::size_t hugePage = std::size_t{2} << 20;
    static constexpr std::size_t smallPage = 4096;

private:
    void* base_ = nullptr;
    std::size_t bytes_ = 0;
    std::size_t mapped_ = 0;
};

} // namespace corvane::engine
