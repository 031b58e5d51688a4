#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/parser/Command.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace corvane::tools::cli {

// The version of this corv, the stamp every Corvane program reports (common::versionStamp()).
const std::string& Version();
// The compiler that built corv, such as "gcc 12.2.0".
std::string compilerVersion();
// "linux", and the build's architecture: "amd64" on x86_64, "arm64" on aarch64.
std::string osName();
std::string archName();

// {"version", "compiler", "os", "arch"}, in that order.
nlohmann::ordered_json versionInfo();
// "corv 0.2.0 (gcc 12.2.0 linux/amd64)", inked.
std::string versionLine(const ui::Style& st);

std::unique_ptr<Command> newVersionCommand(App& app);

} // namespace corvane::tools::cli
