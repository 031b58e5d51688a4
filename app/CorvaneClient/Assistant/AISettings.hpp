#pragma once

#include <corvane/v1/ai.pb.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

// A model provider the app offers, as far as the shell needs it: its id and where it runs.
struct AIProvider {
    enum class Reach { cloud, onDevice };
    std::string id;
    std::string name;
    Reach reach = Reach::cloud;
    std::vector<std::string> features{}; // "assistant", "speech": what it can serve, in order
    std::vector<std::string> models{};   // offered for picking, in order
    bool operator==(const AIProvider&) const = default;
};

struct ProviderCatalog {
    static constexpr std::string_view openAICompatibleName = "OpenAI-compatible";

    // Anthropic, then OpenAI; no speech provider of its own yet.
    static const std::vector<AIProvider>& all();

    static const AIProvider* provider(std::string_view id, const std::vector<AIProvider>& providers);
    // The provider's name, else the id itself.
    static std::string name(std::string_view id, const std::vector<AIProvider>& providers);
    // A stored key's provider name: with an endpoint of the user's, an OpenAI key or one of a
    // provider the list lacks is "OpenAI-compatible".
    static std::string name(std::string_view id, std::string_view endpoint, const std::vector<AIProvider>& providers);
};

// The state of a stored key's last check.
enum class KeyOutcome { accepted, rejected, unavailable, unchecked };

struct AISettings {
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
