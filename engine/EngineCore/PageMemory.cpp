#include "EngineCore/PageMemory.hpp"

#include "EngineCore/Precondition.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace corvane::engine {

PageMemory::PageMemory(std::size_t bytes) : bytes_(bytes) {
    precondition(bytes > 0, "PageMemory needs at least one byte");
    precondition(bytes <= SIZE_MAX - 2 * hugePage, "PageMemory size overflows");
    // A region smaller than a huge page takes small pages and no more.
    const bool huge = bytes >= hugePage;
    const std::size_t unit = huge ? hugePage : smallPage;
    mapped_ = (bytes + unit - 1) / unit * unit;
    // One huge page more, so that the region can start on a huge-page boundary; the ends go back.
    const std::size_t reserved = huge ? mapped_ + hugePage : mapped_;
    void* map = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(map);
    const std::uintptr_t aligned = (start + unit - 1) / unit * unit;
    if (aligned > start)
        munmap(map, aligned - start);
    const std::uintptr_t end = aligned + mapped_;
    if (start + reserved > end)
        munmap(reinterpret_cast<void*>(end), start + reserved - end);
    base_ = reinterpret_cast<void*>(aligned);
    // Only advice: without transparent huge pages the region stays in small pages.
    if (huge)
        madvise(base_, mapped_, MADV_HUGEPAGE);
    // The pages come now, so that no radio thread waits on a first-touch fault (or a huge page's
    // compaction) later; a kernel without MADV_POPULATE_WRITE leaves them to first touch.
    madvise(base_, mapped_, MADV_POPULATE_WRITE);
}

PageMemory::~PageMemory() {
    munmap(base_, mapped_);
}

} // namespace corvane::engine
