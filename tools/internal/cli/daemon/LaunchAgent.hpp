#pragma once

#include "pkg/systemd/UserUnit.hpp"

namespace corvane::tools::cli {

using systemd::appendPath;
using systemd::appProgram;
using systemd::execStartProgram;
using systemd::execWord;
using systemd::kUnitName;
using systemd::parseShow;
using systemd::unitFile;
using systemd::unitPathProblem;
using systemd::unitPresent;

} // namespace corvane::tools::cli
