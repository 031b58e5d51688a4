#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "CorvaneServer/AI/SecretStore.hpp"

namespace corvane::server {

// The keys as items of the desktop's Secret Service (libsecret over D-Bus): attributes service
// "com.quenlo.corvane" and account = the provider, in the default collection. Lookups match on the
// attributes only, so an item another program wrote with them is found and replaced too. Every call
// is bounded: one that the service does not answer in time (a prompt nobody sees) fails rather than
// hold the credential store for ever.
class SecretServiceSecrets final : public SecretStore {
public:
    static constexpr std::chrono::seconds defaultTimeout{10};

    explicit SecretServiceSecrets(std::chrono::milliseconds timeout = defaultTimeout);

    void set(const std::string& provider, const std::string& secret) override;
    std::optional<std::string> get(const std::string& provider) override;
    void remove(const std::string& provider) override;
    std::string location() const override { return "the Secret Service"; }

private:
    std::chrono::milliseconds timeout_;
};

} // namespace corvane::server
