#pragma once

#include <functional>
#include <optional>
#include <string>

namespace corvane::app {

// Qt 6.4 tells nothing of the desktop's reduce-motion setting: CORVANE_REDUCE_MOTION=1 turns it
// on, else GNOME's enable-animations read once through gsettings where gsettings exists.
struct ReduceMotion {
    // Runs gsettings and answers its standard output, none when it could not run.
    using Ask = std::function<std::optional<std::string>()>;
    static bool read(const std::function<std::optional<std::string>(const char*)>& env, const Ask& ask);
    // The process's setting, read on first use.
    static bool system();
};

} // namespace corvane::app
