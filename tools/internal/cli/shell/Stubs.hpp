#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/parser/Command.hpp"

#include <memory>
#include <string>
#include <vector>

namespace corvane::tools::cli {

// A verb that is planned but not in this build.
struct stub {
    std::string use;
    std::string shortText;
    std::string milestone;
    std::string today;
};

// Empty in this build.
const std::vector<stub>& stubs();
std::vector<std::unique_ptr<Command>> newStubCommands(App& app);

} // namespace corvane::tools::cli
