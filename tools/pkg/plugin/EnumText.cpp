/*
 * Names an enum value through its descriptor, with the decimal number as the fallback for values
 * the schema lacks.
 */
#include "pkg/plugin/EnumText.hpp"

#include <google/protobuf/descriptor.h>

namespace corvane::tools::plugin {

std::string enumText(const google::protobuf::EnumDescriptor* type, int value) {
    const auto* named = type->FindValueByNumber(value);
    return named != nullptr ? named->name() : std::to_string(value);
}

} // namespace corvane::tools::plugin
