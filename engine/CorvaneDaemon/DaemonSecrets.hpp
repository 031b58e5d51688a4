#pragma once

#include <memory>
#include <optional>
#include <string>

#include "CorvaneServer/AI/SecretsKind.hpp"

namespace corvane::server {
class SecretStore;
}

namespace corvane::daemon {

// The key store of a kind: the key file "<data>/secrets/credentials.json" for `file` and for none
// (this platform's default), the Secret Service for `keychain`. Makes no call into either yet.
std::shared_ptr<server::SecretStore> defaultSecretStore(const std::string& dataPath,
                                                        std::optional<server::SecretsKind> kind);

// Words for where the keys are, for the start-up line "AI keys in <words>".
std::string secretStoreLocation(const server::SecretStore& store);

} // namespace corvane::daemon
