/*
 * Resolves a sink's UID against one enumeration by exact name match, so the result is a listed
 * name or the default's, which may itself be none.
 */
#include "CorvaneClient/Display/AudioOutputName.hpp"

#include <algorithm>

namespace corvane::app {

std::optional<std::string> AudioOutputName::lookup(const std::string& uid,
                                                   const std::optional<AudioOutputList>& outputs) {
    if (!outputs) {
        return std::nullopt;
    }
    if (uid.empty()) {
        return outputs->defaultName;
    }
    const auto& names = outputs->names;
    return std::find(names.begin(), names.end(), uid) != names.end() ? std::optional(uid) : std::nullopt;
}

} // namespace corvane::app
