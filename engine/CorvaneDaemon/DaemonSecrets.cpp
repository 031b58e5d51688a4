/*
 * Chooses where AI keys are kept and names that place, leaving callers with only the SecretStore
 * interface.
 */
#include "CorvaneDaemon/DaemonSecrets.hpp"

#include "CorvaneServer/AI/FileSecrets.hpp"
#include "CorvaneServer/AI/SecretService/SecretServiceSecrets.hpp"

namespace corvane::daemon {

std::shared_ptr<server::SecretStore> defaultSecretStore(const std::string& dataPath,
                                                        std::optional<server::SecretsKind> kind) {
    // An empty optional equals no kind, so none falls through to the key file.
    if (kind == server::SecretsKind::keychain)
        return std::make_shared<server::SecretServiceSecrets>();
    return std::make_shared<server::FileSecrets>(dataPath + "/secrets/credentials.json");
}

std::string secretStoreLocation(const server::SecretStore& store) {
    return store.location();
}

} // namespace corvane::daemon
