/*
 * Checks that pluginArguments puts --model and the stored speech model ahead of the manifest's own
 * arguments, and returns those arguments unchanged when a provider, a store or a usable model is
 * lacking. An in-memory store backed by two maps supplies the models, and each row of the table
 * gets a fresh one.
 */
#include "CorvaneServer/Decoders/PluginArguments.hpp"

#include <gtest/gtest.h>

#include <map>

#include "CorvaneServer/Decoders/PluginCredentials.hpp"
#include "EngineCore/EngineError.hpp"
#include "corvane/v1/ai.pb.h"
#include "corvane/v1/decode.pb.h"

namespace corvane::server {
namespace {

// The credential store as the decoder host sees it, in memory.
class MemoryCredentials : public PluginCredentials {
public:
    std::map<std::string, std::string> speechModels;
    // Stays empty in the test below, so building the arguments must work without a key:
    // pluginCredential() would throw here.
    std::map<std::string, std::string> keys;

    v1::SetCredentialRequest pluginCredential(const std::string& provider) override {
        const auto it = keys.find(provider);
        if (it == keys.end()) {
            throw engine::EngineError::credentialMissing(provider);
        }
        v1::SetCredentialRequest request;
        request.set_provider(provider);
        request.set_secret(it->second);
        return request;
    }
    // An entry holding an empty name is returned as a value, not as nullopt, so the "empty model"
    // row tests that pluginArguments itself ignores it.
    std::optional<std::string> speechModel(const std::string& provider) override {
        const auto it = speechModels.find(provider);
        return it == speechModels.end() ? std::nullopt : std::optional(it->second);
    }
    // Reports a missing key as nullopt, where pluginCredential() throws for the same lookup.
    std::optional<std::string> secret(const std::string& provider) override {
        const auto it = keys.find(provider);
        return it == keys.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<v1::Credential> credential(const std::string&) override { return std::nullopt; }
};

TEST(PluginArgumentsTest, TheSpeechModelLeadsOnlyForTheManifestsProvider) {
    struct Case {
        const char* what;
        std::string provider;
        std::map<std::string, std::string> models;
        bool haveStore;
        std::vector<std::string> expected;
    };
    // The "no store" row lists a model that would otherwise match, so only the null pointer can
    // explain its absence from the result.
    const std::vector<Case> cases = {
        {"no provider", "", {{"openai", "whisper-1"}}, true, {"--lang", "en"}},
        {"no store", "openai", {{"openai", "whisper-1"}}, false, {"--lang", "en"}},
        {"model set", "openai", {{"openai", "whisper-1"}}, true, {"--model", "whisper-1", "--lang", "en"}},
        {"empty model", "openai", {{"openai", ""}}, true, {"--lang", "en"}},
        {"model of another provider", "openai", {{"other", "m"}}, true, {"--lang", "en"}},
    };
    for (const auto& c : cases) {
        v1::DecoderManifest manifest;
        manifest.set_credential_provider(c.provider);
        manifest.add_args("--lang");
        manifest.add_args("en");
        MemoryCredentials store;
        store.speechModels = c.models;
        EXPECT_EQ(pluginArguments(manifest, c.haveStore ? &store : nullptr), c.expected) << c.what;
    }
}

} // namespace
} // namespace corvane::server
