/*
 * Copies the process's environment into a map that callers can query without touching the global
 * one.
 */
#include "CorvaneClient/Link/Environment.hpp"

#include <unistd.h>

namespace corvane::app {

Environment processEnvironment() {
    Environment env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        // Splits at the first '=', so "A=b=c" gives A the value "b=c"; an entry without one is
        // skipped.
        if (eq != std::string::npos) {
            env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
        }
    }
    return env;
}

bool hasNonEmpty(const Environment& env, const std::string& name) {
    const auto it = env.find(name);
    return it != env.end() && !it->second.empty();
}

} // namespace corvane::app
