/*
 * Reduces a parameter write to a comparable key, so that writes with equal keys can replace each
 * other.
 */
#include "wire/ParamKey.hpp"

#include "corvane/v1/control.pb.h"

namespace corvane::wire {

namespace v1 = corvane::v1;

int paramKey(const v1::ParamWrite& write) {
    if (write.param_case() == v1::ParamWrite::kSquelchAutoDb) {
        return v1::ParamWrite::kSquelchDbFieldNumber;
    }
    return static_cast<int>(write.param_case()); // the oneof cases are the field numbers; 0 when unset
}

ParamKeyView paramKeyOf(const v1::ParamWrite& write) {
    // Views the string inside the write; a copy made here would be gone on return.
    const std::string_view element =
        write.has_gain() ? std::string_view(write.gain().element()) : std::string_view();
    return ParamKeyView{write.target_id(), paramKey(write), element};
}

} // namespace corvane::wire
