#pragma once

#include "EngineCore/EngineError.hpp"

namespace corvane::engine::testing {

// The EngineError the body throws; code "NONE" when it throws none.
template <typename Body> EngineError thrownError(Body body) {
    try {
        body();
    } catch (const EngineError& error) {
        return error;
    }
    return EngineError("NONE", "did not fail");
}

} // namespace corvane::engine::testing
