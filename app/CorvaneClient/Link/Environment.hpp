#pragma once

#include <map>
#include <string>

namespace corvane::app {

// A process environment as a map, so decisions can be tested on any one.
using Environment = std::map<std::string, std::string>;

// The current process's.
Environment processEnvironment();

// Present and not empty.
bool hasNonEmpty(const Environment& env, const std::string& name);

} // namespace corvane::app
