/*
 * Answers credential questions from the shared credential store. Three of the four methods pass
 * the provider straight on; speechModel searches a snapshot of the store's feature choices
 * instead.
 */
#include "CorvaneDaemon/StorePluginCredentials.hpp"

#include <utility>

#include "CorvaneServer/AI/CredentialStore.hpp"

namespace corvane::daemon {

StorePluginCredentials::StorePluginCredentials(std::shared_ptr<server::CredentialStore> credentials)
    : credentials_(std::move(credentials)) {}

corvane::v1::SetCredentialRequest StorePluginCredentials::pluginCredential(const std::string& provider) {
    return credentials_->pluginCredential(provider);
}

// Returns the model of the first choice that is both for "speech" and for this provider. Without
// such a choice the answer is nullopt, even if the provider is chosen for some other feature.
std::optional<std::string> StorePluginCredentials::speechModel(const std::string& provider) {
    const auto state = credentials_->snapshot(); // held: the loop reads into it
    for (const auto& choice : state.features()) {
        if (choice.feature() == "speech" && choice.provider() == provider)
            return choice.model();
    }
    return std::nullopt;
}

std::optional<std::string> StorePluginCredentials::secret(const std::string& provider) {
    return credentials_->secret(provider);
}

std::optional<corvane::v1::Credential> StorePluginCredentials::credential(const std::string& provider) {
    return credentials_->credential(provider);
}

} // namespace corvane::daemon
