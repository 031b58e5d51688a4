#pragma once

#include <corvane/v1/ai.pb.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

// A model provider the app offers: its id, the features it serves, the models to pick and where
// its requests go.
struct AIProvider {
    // Over the network to the provider's own API host, or on this computer.
    struct Reach {
        enum class Kind { cloud, onDevice };
        Kind kind = Kind::cloud;
        std::string host;
        static Reach cloud(std::string host) { return Reach{Kind::cloud, std::move(host)}; }
        static Reach onDevice() { return Reach{Kind::onDevice, std::string()}; }
        bool needsKey() const { return kind == Kind::cloud; }
        bool operator==(const Reach&) const = default;
    };
    std::string id;
    std::string name;
    std::vector<std::string> features;
    std::map<std::string, std::string> defaultModels;
    std::vector<std::string> models;
    Reach reach;
    bool takesEndpoint = false;
    bool operator==(const AIProvider&) const = default;
};

struct ProviderCatalog {
    static constexpr std::string_view openAICompatibleName = "OpenAI-compatible";

    static const AIProvider& anthropic();
    static const AIProvider& openAI();
    // Further speech providers, after the two; none yet.
    static const std::vector<AIProvider>& speech();
    // Anthropic, OpenAI, then the speech providers: the list every caller passes.
    static const std::vector<AIProvider>& all();
    // "assistant", "speech".
    static const std::vector<std::string>& features();

    static const AIProvider* provider(std::string_view id, const std::vector<AIProvider>& providers);
    // The provider's name, else the id itself.
    static std::string name(std::string_view id, const std::vector<AIProvider>& providers);
    // A stored key's provider name: with an endpoint of the user's, an OpenAI key or one of a
    // provider the list lacks is "OpenAI-compatible".
    static std::string name(std::string_view id, std::string_view endpoint, const std::vector<AIProvider>& providers);
};

// The state of a stored key's last check.
enum class KeyOutcome { accepted, rejected, unavailable, unchecked };

// One stored key as the keys table shows it; identity is the provider.
struct KeyRow {
    std::string provider;
    std::string providerName;
    std::string label;
    std::string maskedKey;
    std::string endpoint;
    std::string added;
    std::string lastUsed;
    std::string lastChecked;
    KeyOutcome outcome = KeyOutcome::unchecked;
    std::string message;
    bool operator==(const KeyRow&) const = default;
};

// One feature as the features table shows it; identity is the feature.
struct FeatureRow {
    struct Choice {
        AIProvider provider;
        std::string privacy;
        bool operator==(const Choice&) const = default;
    };
    std::string feature;
    std::string title;
    std::string does;
    std::string provider;
    std::string model;
    std::string privacy;
    std::optional<std::string> missingKey;
    std::vector<Choice> choices;
    bool operator==(const FeatureRow&) const = default;
};

struct AISettings {
    using TimePoint = std::chrono::system_clock::time_point;

    // A key is stored, or a feature runs on a provider of the list that needs none.
    static bool hasAnyAI(const corvane::v1::AIState& state, const std::vector<AIProvider>& providers);

    // The sentences the app shows about keys and feature choices; names from ProviderCatalog::all().
    // A check that never ran (at_ns 0, no check) or whose outcome this build does not know is
    // unchecked.
    static KeyOutcome outcome(const corvane::v1::Credential& credential);
    // "accepted", "rejected", "unavailable", "not checked".
    static std::string_view word(KeyOutcome outcome);
    // "—" for none, else "…" and the last four.
    static std::string maskedKey(std::string_view lastFour);
    // White space runs (Unicode's included) become one blank; none at either end.
    static std::string oneLine(std::string_view text);
    // "Assistant", "Speech to text", else the feature id.
    static std::string title(std::string_view feature);
    // What the feature does, empty for an unknown one.
    static std::string does(std::string_view feature);
    // "never", "just now", "<n> min ago", "<n> h ago", "yesterday", "<n> days ago".
    static std::string ago(int64_t ns, TimePoint now);
    // Where the feature's requests would go with that provider and endpoint.
    static std::string privacy(std::string_view feature, std::string_view provider, std::string_view endpoint,
                               const std::vector<AIProvider>& providers);
    static KeyRow keyRow(const corvane::v1::Credential& credential, TimePoint now,
                         const std::vector<AIProvider>& providers);
    // Sorted by provider id, stably.
    static std::vector<KeyRow> keyRows(const corvane::v1::AIState& state, TimePoint now,
                                       const std::vector<AIProvider>& providers);
    // The assistant's row, then the speech row, whatever the state holds.
    static std::vector<FeatureRow> featureRows(const corvane::v1::AIState& state,
                                               const std::vector<AIProvider>& providers);
    // "Anthropic key …abcd".
    static std::string keyWords(const corvane::v1::Credential& credential);
    // The sentence about the key's last check.
    static std::string outcomeWords(const corvane::v1::Credential& credential);
    static std::string addedWords(const corvane::v1::Credential& credential);
    static std::string checkedWords(const corvane::v1::Credential& credential);
    // "Assistant now calls Anthropic <model>."
    static std::string nowCallsWords(const corvane::v1::FeatureModel& choice);
};

} // namespace corvane::app
