#pragma once

#include <functional>
#include <optional>
#include <string>

namespace corvane::tools::bookmarks {

using LookupEnv = std::function<std::optional<std::string>(const std::string&)>;

// CORVANE_BOOKMARKS when set and not empty, else DefaultPath.
std::string ResolvePath(const LookupEnv& lookup);
// $XDG_DATA_HOME/Corvane/bookmarks.json, else <home>/.local/share/Corvane/bookmarks.json (HOME, or the
// password database's home when HOME is empty).
std::string DefaultPath(const LookupEnv& lookup);

} // namespace corvane::tools::bookmarks
