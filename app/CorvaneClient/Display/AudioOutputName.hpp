#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// The system's audio outputs as one enumeration found them: each output's name, which stands for
// its identifier (UID), and the default one's.
struct AudioOutputList {
    std::vector<std::string> names;
    std::optional<std::string> defaultName;
    friend bool operator==(const AudioOutputList&, const AudioOutputList&) = default;
};

struct AudioOutputName {
    // The output a system-audio sink names: a non-empty UID must be a listed name, an empty one is
    // the default's. None until the list has arrived, and for an unknown UID even with a default.
    static std::optional<std::string> lookup(const std::string& uid, const std::optional<AudioOutputList>& outputs);
};

} // namespace corvane::app
