#include "CorvaneClient/Assistant/AISettings.hpp"

#include <algorithm>

namespace corvane::app {

const std::vector<AIProvider>& ProviderCatalog::all() {
    static const std::vector<AIProvider> providers = {
        {"anthropic", "Anthropic", AIProvider::Reach::cloud},
        {"openai", "OpenAI", AIProvider::Reach::cloud},
    };
    return providers;
}

bool AISettings::hasAnyAI(const corvane::v1::AIState& state, const std::vector<AIProvider>& providers) {
    if (state.credentials_size() > 0) {
        return true;
    }
    for (const auto& feature : state.features()) {
        auto found = std::find_if(providers.begin(), providers.end(),
                                  [&](const AIProvider& p) { return p.id == feature.provider(); });
        if (found != providers.end() && found->reach == AIProvider::Reach::onDevice) {
            return true;
        }
    }
    return false;
}

} // namespace corvane::app
