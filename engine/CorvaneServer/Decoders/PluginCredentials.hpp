#pragma once

#include <optional>
#include <string>

namespace corvane::v1 {
class Credential;
class SetCredentialRequest;
} // namespace corvane::v1

namespace corvane::server {

// What the decoder host asks of the credential store: the key a plug-in is handed and the model
// chosen for a provider's speech feature.
class PluginCredentials {
public:
    virtual ~PluginCredentials() = default;

    // The provider's stored key as it is handed to a plug-in. Throws EngineError CREDENTIAL_MISSING
    // when no key is stored or the secret store cannot be read.
    virtual v1::SetCredentialRequest pluginCredential(const std::string& provider) = 0;
    // The model of the first "speech" feature entry for `provider`, absent when there is none.
    virtual std::optional<std::string> speechModel(const std::string& provider) = 0;
    // The provider's key text, absent when the key list has no entry for it.
    virtual std::optional<std::string> secret(const std::string& provider) = 0;
    // The provider's entry in the key list with its last check, absent when it has none.
    virtual std::optional<v1::Credential> credential(const std::string& provider) = 0;
};

} // namespace corvane::server
