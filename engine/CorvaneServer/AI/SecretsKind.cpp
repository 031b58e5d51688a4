/*
 * Maps the two kinds to their words and back, and reads the kind from the environment.
 */
#include "CorvaneServer/AI/SecretsKind.hpp"

#include "CorvaneServer/DaemonEnvironment.hpp"

namespace corvane::server {

std::string_view secretsKindName(SecretsKind kind) {
    return kind == SecretsKind::file ? "file" : "keychain";
}

std::optional<SecretsKind> secretsKindNamed(std::string_view word) {
    // Matches through secretsKindName, so each spelling is written once; a kind missing from
    // allSecretsKinds is never found.
    for (const SecretsKind kind : allSecretsKinds) {
        if (secretsKindName(kind) == word)
            return kind;
    }
    return std::nullopt;
}

std::optional<SecretsKind> secretsKindOfEnvironment() {
    const auto word = server::secretsKindFromEnvironment();
    return word ? secretsKindNamed(*word) : std::nullopt;
}

} // namespace corvane::server
