#pragma once

#include "EngineCore/EngineError.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace corvane::engine::testing {

// The call throws an EngineError with this code and message (and target, when one is given).
inline void expectEngineError(const std::function<void()>& call, const std::string& code,
                              const std::string& message,
                              const std::optional<std::string>& target = std::nullopt) {
    try {
        call();
        ADD_FAILURE() << "no error, expected " << message;
    } catch (const EngineError& error) {
        EXPECT_EQ(error.code(), code);
        EXPECT_EQ(error.message(), message);
        if (target) {
            EXPECT_EQ(error.target(), *target);
        }
    }
}

} // namespace corvane::engine::testing
