#pragma once

#include <corvane/v1/ai.pb.h>

namespace corvane::app {

// Some provider is set up: the mirrored AI state holds a key.
inline bool anyAI(const corvane::v1::AIState& ai) {
    return ai.credentials_size() > 0;
}

} // namespace corvane::app
