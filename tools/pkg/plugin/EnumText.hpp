#pragma once

#include <string>

namespace google::protobuf {
class EnumDescriptor;
} // namespace google::protobuf

namespace corvane::tools::plugin {

// An enum value by its schema name, or its number when the schema has no such value.
std::string enumText(const google::protobuf::EnumDescriptor* type, int value);

} // namespace corvane::tools::plugin
