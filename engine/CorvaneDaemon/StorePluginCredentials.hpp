/*
 * Declares an adapter that puts the credential store behind the PluginCredentials interface. It
 * keeps no answers of its own, so each call asks the store again.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "CorvaneServer/Decoders/PluginCredentials.hpp"

namespace corvane::server {
class CredentialStore;
}

namespace corvane::daemon {

// What the decoder host asks about keys, answered from the daemon's credential store.
class StorePluginCredentials final : public server::PluginCredentials {
public:
    explicit StorePluginCredentials(std::shared_ptr<server::CredentialStore> credentials);

    corvane::v1::SetCredentialRequest pluginCredential(const std::string& provider) override;
    std::optional<std::string> speechModel(const std::string& provider) override;
    std::optional<std::string> secret(const std::string& provider) override;
    std::optional<corvane::v1::Credential> credential(const std::string& provider) override;

private:
    // Shared, so the store lives at least as long as this object. The methods use it without a
    // null check, so it must be set.
    std::shared_ptr<server::CredentialStore> credentials_;
};

} // namespace corvane::daemon
