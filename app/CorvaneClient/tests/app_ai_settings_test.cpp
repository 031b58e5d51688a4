/*
 * Checks when AISettings::hasAnyAI answers true, by a table of stored states and provider lists.
 * The helpers build states with a single entry, and the list is passed in beside the state, so one
 * state can be tried against different lists.
 */
#include "CorvaneClient/Assistant/AISettings.hpp"

#include <gtest/gtest.h>

namespace {

using corvane::app::AIProvider;
using corvane::app::AISettings;
using corvane::app::ProviderCatalog;

corvane::v1::AIState withKey(const std::string& provider) {
    corvane::v1::AIState state;
    state.add_credentials()->set_provider(provider);
    return state;
}

// Stores no credential, so the answer rests on the provider named and on the list.
corvane::v1::AIState withFeature(const std::string& provider) {
    corvane::v1::AIState state;
    auto* f = state.add_features();
    f->set_feature("speech");
    f->set_provider(provider);
    return state;
}

TEST(AISettingsTest, HasAnyAI) {
    // The one list here with an on-device provider. The last two rows share a state and differ in
    // their list alone, which turns the answer from false to true.
    const std::vector<AIProvider> withLocal = {
        ProviderCatalog::anthropic(),
        {"whisper-local", "Whisper", {"speech"}, {}, {}, AIProvider::Reach::onDevice()}};
    struct Case {
        const char* name;
        corvane::v1::AIState state;
        std::vector<AIProvider> providers;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"nothing stored", {}, ProviderCatalog::all(), false},
        {"a key", withKey("anthropic"), ProviderCatalog::all(), true},
        {"a key of a provider the list lacks", withKey("elsewhere"), ProviderCatalog::all(), true},
        {"a feature on a cloud provider without its key", withFeature("openai"), ProviderCatalog::all(), false},
        {"a feature on a provider the list lacks", withFeature("whisper-local"), ProviderCatalog::all(), false},
        {"a feature on a provider on this computer", withFeature("whisper-local"), withLocal, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AISettings::hasAnyAI(c.state, c.providers), c.expected) << c.name;
    }
    // ASSERT stops the test before the indexing below could run past a shorter list.
    ASSERT_EQ(ProviderCatalog::all().size(), 2u);
    EXPECT_EQ(ProviderCatalog::all()[0].id, "anthropic");
    EXPECT_EQ(ProviderCatalog::all()[1].id, "openai");
}

} // namespace
