#pragma once

#include <corvane/v1/ai.pb.h>

#include <string>
#include <vector>

namespace corvane::app {

// A model provider the app offers, as far as the shell needs it: its id and where it runs.
struct AIProvider {
    enum class Reach { cloud, onDevice };
    std::string id;
    std::string name;
    Reach reach = Reach::cloud;
    bool operator==(const AIProvider&) const = default;
};

struct ProviderCatalog {
    // Anthropic, then OpenAI; no speech provider of its own yet.
    static const std::vector<AIProvider>& all();
};

struct AISettings {
    // A key is stored, or a feature runs on a provider of the list that needs none.
    static bool hasAnyAI(const corvane::v1::AIState& state, const std::vector<AIProvider>& providers);
};

} // namespace corvane::app
