#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "EngineCore/BlockingWork.hpp"
#include "EngineCore/EngineError.hpp"

using corvane::engine::EngineError;
namespace BlockingWork = corvane::engine::BlockingWork;

namespace {

TEST(BlockingWork, ReturnsTheBodysValue) {
    EXPECT_EQ(BlockingWork::run([] { return std::optional<int>(7); }), 7);
    auto owned = BlockingWork::run([] { return std::make_unique<int>(3); });
    EXPECT_EQ(*owned, 3);
    int touched = 0;
    BlockingWork::run([&] { touched = 1; });
    EXPECT_EQ(touched, 1);
}

TEST(BlockingWork, PassesTheBodysErrorUnchanged) {
    const auto expected = EngineError::deviceIO("rtlsdr_open failed: -1", "dev_x");
    try {
        BlockingWork::run([&]() -> int { throw expected; });
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_EQ(e, expected);
    }
}

} // namespace
