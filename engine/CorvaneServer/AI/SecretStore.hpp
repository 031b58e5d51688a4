#pragma once

#include <exception>
#include <optional>
#include <string>

namespace corvane::server {

// Why a key could not be stored, read or removed: what failed, and what the user can do about it.
// what() is the printed form: the message, then "; " and the remedy when there is one.
class SecretStoreError : public std::exception {
public:
    SecretStoreError(std::string message, std::string remedy = {});
    const std::string& message() const noexcept { return message_; }
    const std::string& remedy() const noexcept { return remedy_; }
    const char* what() const noexcept override { return printed_.c_str(); }

private:
    std::string message_;
    std::string remedy_;
    std::string printed_;
};

// The only storage of provider keys, one key per provider name (case-sensitive). No store caches: a
// key changed by another tool is seen at once. Every operation may throw SecretStoreError.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // Stores the key, replacing any key of that provider.
    virtual void set(const std::string& provider, const std::string& secret) = 0;
    // The key, none when the provider has none.
    virtual std::optional<std::string> get(const std::string& provider) = 0;
    // Deletes the key; a provider without one is not an error.
    virtual void remove(const std::string& provider) = 0;
    // Where the keys are kept, for the start-up log.
    virtual std::string location() const = 0;
};

} // namespace corvane::server
