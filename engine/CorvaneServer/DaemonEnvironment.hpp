#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::server {

// The CORVANE_* variables the daemon reads. A variable that is set but empty counts as not set.

// The variable's value, absent when it is unset or empty.
std::optional<std::string> environmentValue(const char* name);

// `text` cut at every `separator`, each piece trimmed of spaces and tabs (horizontal tab and the
// Unicode space separators, never line breaks) at both ends, empty pieces dropped.
std::vector<std::string> splitEnvironmentList(std::string_view text, char separator);

// `text` without the blanks (tab and the Unicode space separators) at either end.
std::string_view trimmedBlanks(std::string_view text);
// `text` without blanks and line breaks at either end.
std::string_view trimmedWhitespace(std::string_view text);

// CORVANE_DECODERS split on ":".
std::vector<std::string> decoderPathsFromEnvironment();
// CORVANE_RTLTCP split on ","; not parsed here.
std::vector<std::string> rtltcpEndpointsFromEnvironment();
// CORVANE_CORV unchanged (no tilde expansion).
std::optional<std::string> corvPathFromEnvironment();
// CORVANE_SECRETS lower-cased when it is "file" or "keychain"; absent for any other value.
std::optional<std::string> secretsKindFromEnvironment();

} // namespace corvane::server
