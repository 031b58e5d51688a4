#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::server {

// The two places a daemon may keep its keys: the key file in the data directory, or the desktop's
// Secret Service. The daemon picks one at start and keeps it for its run.
enum class SecretsKind { file, keychain };

inline constexpr std::array<SecretsKind, 2> allSecretsKinds = {SecretsKind::file, SecretsKind::keychain};

// "file" or "keychain".
std::string_view secretsKindName(SecretsKind kind);
// The kind a word names exactly, none for any other word.
std::optional<SecretsKind> secretsKindNamed(std::string_view word);
// CORVANE_SECRETS in any case; none when unset or any other word (silently).
std::optional<SecretsKind> secretsKindOfEnvironment();

} // namespace corvane::server
