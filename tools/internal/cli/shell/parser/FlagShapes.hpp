#pragma once

#include "internal/cli/shell/parser/Command.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::cli {

// Two flag shapes beyond textFlag and boolFlag, told apart by their value type as the help shows it.

// Repeatable: each use adds one value to target, never split at commas (--tag home --tag vhf). The
// parser hands every value to the flag's check as it comes, which appends it.
inline constexpr const char* kListValueType = "stringArray";
Flag listFlag(const std::string& name, std::vector<std::string>* target, const std::string& usage);

// A value only in the --name=value form; the bare flag means bareValue and never takes the next
// word. The value type reads string[="<bareValue>"].
Flag bareValueFlag(const std::string& name, std::string* target, const std::string& bareValue,
                   const std::string& usage);
// The bare value of such a flag; none for any other.
std::optional<std::string> bareValueOf(const Flag& f);

} // namespace corvane::tools::cli
