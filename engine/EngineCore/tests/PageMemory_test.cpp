#include "EngineCore/PageMemory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace corvane::engine {
namespace {

// Any size comes zeroed and writable to its last byte, from a huge page on aligned to huge pages
// and below that to pages; two regions never meet.
TEST(PageMemory, RegionsComeZeroedAlignedAndWritable) {
    for (const std::size_t bytes :
         {std::size_t{1}, std::size_t{4097}, PageMemory::hugePage, 3 * PageMemory::hugePage + 5}) {
        SCOPED_TRACE(bytes);
        PageMemory memory(bytes);
        PageMemory other(bytes);
        ASSERT_NE(memory.data(), nullptr);
        EXPECT_EQ(memory.size(), bytes);
        const std::size_t unit = bytes >= PageMemory::hugePage ? PageMemory::hugePage : PageMemory::smallPage;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory.data()) % unit, 0u);
        const auto* bytesIn = static_cast<const unsigned char*>(memory.data());
        for (std::size_t k = 0; k < bytes; ++k)
            ASSERT_EQ(bytesIn[k], 0) << k;
        std::memset(memory.data(), 0xa5, bytes);
        std::memset(other.data(), 0x5a, bytes);
        EXPECT_EQ(bytesIn[0], 0xa5);
        EXPECT_EQ(bytesIn[bytes - 1], 0xa5);
    }
}

TEST(PageMemoryDeathTest, AnEmptyRegionStopsTheProcess) {
    EXPECT_DEATH(PageMemory(0), "at least one byte");
}

} // namespace
} // namespace corvane::engine
