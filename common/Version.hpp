#pragma once

#include <string_view>

namespace corvane::common {

// The version every program reports: the project version on a clean build of a tagged commit or
// outside a git checkout, else the project version, "+" and `git describe --always --dirty`
// ("0.2.0+c82e354-dirty"). Defined in one source the build writes, so a new commit recompiles that
// source alone.
std::string_view versionStamp();

} // namespace corvane::common
