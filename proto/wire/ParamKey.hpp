#pragma once

#include <string_view>

namespace corvane::v1 {
class ParamWrite;
} // namespace corvane::v1

namespace corvane::wire {

// What a parameter write replaces when a newer one arrives before it is applied: the same target,
// parameter and, for a gain write, gain element. The daemon's and the app's coalescers both key on
// this, so a write that replaces another on one side does so on the other.
struct ParamKeyView {
    std::string_view target;
    // The parameter's field number, squelch_auto_db folded onto squelch_db; 0 without a parameter.
    int param = 0;
    // Element names count as written: "LNA" and "lna" are two keys. Empty for every other kind.
    std::string_view element;

    friend bool operator==(const ParamKeyView&, const ParamKeyView&) = default;
};

// The parameter part of the key: a manual and an automatic squelch replace each other.
int paramKey(const corvane::v1::ParamWrite& write);

// The whole key, viewing the write's own texts (valid while the write is unchanged).
ParamKeyView paramKeyOf(const corvane::v1::ParamWrite& write);

} // namespace corvane::wire
