#pragma once

#include <string>
#include <vector>

namespace corvane::testing {

// The test's own environment without the entries that start with any of dropped, then added.
std::vector<std::string> inheritedEnvironment(const std::vector<std::string>& dropped,
                                              const std::vector<std::string>& added);

// The environment a Python peer needs: the generated corvane.v1 stubs as its only PYTHONPATH,
// then added.
std::vector<std::string> pythonStubsEnvironment(const std::vector<std::string>& added = {});

} // namespace corvane::testing
