/*
 * Checks that plugin lookups are answered from the daemon's credential store, here backed by files
 * in a temporary directory. A key and two feature choices are stored first, then each lookup is
 * asked about one provider that has a key and one that has none.
 */
#include "CorvaneDaemon/StorePluginCredentials.hpp"

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "CorvaneServer/AI/CredentialStore.hpp"
#include "CorvaneServer/AI/FileSecrets.hpp"
#include "EngineCore/Devices/tests/IQTestSupport.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::daemon {
namespace {

TEST(StorePluginCredentials, AnswersFromTheKeyListAndItsSpeechChoice) {
    engine::testing::TempDir dir;
    auto credentials = std::make_shared<server::CredentialStore>(
        dir / "ai.json", std::make_shared<server::FileSecrets>(dir / "secrets/credentials.json"));
    // Built before anything is stored, so the answers below show that it reads the store when
    // asked instead of copying it at construction.
    StorePluginCredentials plugins(credentials);
    credentials->set("deepgram", "dg-12345", "", "");
    corvane::v1::FeatureModel speech;
    speech.set_feature("speech");
    speech.set_provider("deepgram");
    speech.set_model("nova-3");
    credentials->setFeature(speech);
    corvane::v1::FeatureModel assistant;
    assistant.set_feature("assistant");
    assistant.set_provider("openai");
    assistant.set_model("gpt-5");
    credentials->setFeature(assistant);

    EXPECT_EQ(plugins.speechModel("deepgram"), "nova-3");
    EXPECT_EQ(plugins.speechModel("openai"), std::nullopt); // its choice is the assistant's
    EXPECT_EQ(plugins.secret("deepgram"), "dg-12345");
    // Choosing a model for a provider does not give it a key.
    EXPECT_EQ(plugins.secret("openai"), std::nullopt);
    EXPECT_EQ(plugins.pluginCredential("deepgram").secret(), "dg-12345");
    // Without a key, secret() answers with nothing but pluginCredential() throws.
    EXPECT_THROW(plugins.pluginCredential("openai"), engine::EngineError);
}

} // namespace
} // namespace corvane::daemon
