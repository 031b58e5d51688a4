#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>

#include "corvane/v1/ai.pb.h"

namespace corvane::server {

class SecretStore;

// The daemon's list of provider keys (everything about each key but the key) and the model chosen
// per AI feature, kept in `<data>/ai.json`; the keys themselves live in the secret store, which is
// asked only for a provider the list names. One mutex: each operation runs whole, secret-store calls
// included, and sees the state the previous one left. `version` counts changes from 0 at every start.
class CredentialStore {
public:
    // The features a model can be chosen for, in the order they are considered.
    static constexpr std::array<std::string_view, 2> features = {"assistant", "speech"};

    struct Versioned {
        corvane::v1::AIState state;
        std::uint64_t version = 0;
    };
    // A provider's entry and the key stored with it.
    struct Keyed {
        corvane::v1::Credential entry;
        std::optional<std::string> secret; // none when the secret store has no key
    };

    // Reads nothing yet: the file is read by the first operation.
    CredentialStore(std::string path, std::shared_ptr<SecretStore> secrets);

    std::uint64_t version();
    corvane::v1::AIState snapshot();
    // The state and the number of that very state, read in one turn.
    Versioned versioned();
    std::optional<corvane::v1::Credential> credential(const std::string& provider);

    // Stores the key and replaces the provider's entry with a fresh one (new added_at_ns, no use, no
    // check). Throws SecretStoreError; then nothing changed.
    corvane::v1::Credential set(const std::string& provider, const std::string& secret,
                                const std::string& label, const std::string& endpoint);
    // The key of a listed provider; none when the list has no entry (the secret store is not asked)
    // or the secret store has no key. Throws SecretStoreError.
    std::optional<std::string> secret(const std::string& provider);
    // The entry and its key read in one turn, so a key stored again meanwhile (perhaps for another
    // host) is never paired with the other's entry; none when the list has no entry (the secret store
    // is not asked). Throws SecretStoreError.
    std::optional<Keyed> keyed(const std::string& provider);
    // What a child process is sent as its key: the key and its entry's endpoint, read in one turn.
    // Throws EngineError CREDENTIAL_MISSING.
    corvane::v1::SetCredentialRequest pluginCredential(const std::string& provider);
    // Sets the check of the entry stored at addedAtNs; none when that key was replaced or deleted.
    std::optional<corvane::v1::Credential> recordCheck(const std::string& provider, std::int64_t addedAtNs,
                                                       const corvane::v1::CredentialCheck& check);
    // Stamps the provider's entry as used; false when there is none.
    bool markUsed(const std::string& provider, std::int64_t atNs);
    // A test's seam: runs once, on the reader's thread with the lock let go, right after the next turn
    // that reads a provider's entry (credential and keyed, and so secret and pluginCredential). A key
    // stored again there falls between two turns of a reader that took two.
    void afterReading(std::function<void()> hook);
    // Deletes the key and its entry; false, with the secret store left alone, when there is no
    // entry. Throws SecretStoreError; then the list is unchanged. Feature choices stay.
    bool remove(const std::string& provider);
    // Sets or (with an empty provider and model) clears one feature's choice; a change either way.
    corvane::v1::FeatureModel setFeature(const corvane::v1::FeatureModel& choice);
    // Fills each feature the provider serves by default whose choice names no provider; what it set.
    std::vector<corvane::v1::FeatureModel> setDefaults(const std::string& provider);

    // The key list a file's text holds, none when it is not one. Never quotes what it read.
    static std::optional<corvane::v1::AIState> parse(const std::string& text);
    // The file's text for a state: compact proto3 JSON and a line feed.
    static std::string encode(const corvane::v1::AIState& state);
    // The last four user-perceived characters of a key longer than four, else empty.
    static std::string lastFour(std::string_view secret);

private:
    // One reading turn: body under the lock with the file loaded, then, with the lock let go, the
    // afterReading hook if one is set.
    template <class Body> auto readingTurn(Body body);
    void loadLocked();
    void changedLocked();
    // The provider's list entry, or null; needs mutex_ and stays valid only while it is held.
    const corvane::v1::Credential* entryLocked(const std::string& provider) const;

    const std::string path_;
    const std::shared_ptr<SecretStore> secrets_;
    const std::shared_ptr<spdlog::logger> log_;
    std::mutex mutex_;
    corvane::v1::AIState state_;
    bool loaded_ = false;
    bool writable_ = true; // false when a damaged file could not be kept aside
    std::uint64_t version_ = 0;
    std::function<void()> afterReading_;
};

} // namespace corvane::server
