/*
 * Builds "NAME=value" lists for child processes by filtering a copy of environ and appending to
 * it; the Python variant goes through the general one.
 */
#include "TestEnvironment.hpp"

extern char** environ;

namespace corvane::testing {

std::vector<std::string> inheritedEnvironment(const std::vector<std::string>& dropped,
                                              const std::vector<std::string>& added) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        bool keep = true;
        for (const auto& prefix : dropped) {
            // Matches at position 0 only: dropping "PYTHONPATH=" keeps "PYTHONPATH2=x".
            keep = keep && entry.rfind(prefix, 0) != 0;
        }
        if (keep) {
            env.push_back(entry);
        }
    }
    // Appended after the filter, so an added entry stays even when it starts with a dropped
    // prefix.
    env.insert(env.end(), added.begin(), added.end());
    return env;
}

std::vector<std::string> pythonStubsEnvironment(const std::vector<std::string>& added) {
    std::vector<std::string> entries = {std::string("PYTHONPATH=") + CORVANE_PROTO_PYTHON_DIR};
    entries.insert(entries.end(), added.begin(), added.end());
    return inheritedEnvironment({"PYTHONPATH="}, entries);
}

} // namespace corvane::testing
