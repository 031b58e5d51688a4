/*
 * Pins the exact advice texts, so a change of wording or of the provider table must be made here
 * as well. The first and last tests run tables of cases through a loop, and the middle one checks
 * the list joining on its own. No network or stored key is involved: credentials and decoders are
 * messages built in memory.
 */
#include "common/providers/Providers.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace ct = corvane::tools;
namespace v1 = corvane::v1;

// Leaving the endpoint out gives a key that cannot serve the assistant for a provider outside the
// table.
v1::Credential credential(const char* provider, const char* endpoint = "") {
    v1::Credential k;
    k.set_provider(provider);
    k.set_endpoint(endpoint);
    return k;
}

TEST(ProviderAdvice, MissingModelNamesTheCommandThatHelps) {
    struct Case {
        const char* feature;
        std::vector<v1::Credential> keys;
        const char* expected;
    };
    // The third row lists the anthropic key first and still expects openai, which pins table order
    // over key order. The two "local" rows differ in the endpoint alone: with one the provider can
    // be used, without one the advice goes back to adding a key.
    const std::vector<Case> cases = {
        {"assistant",
         {},
         "no model is chosen for the assistant, and no key is set for a provider that serves it; add one "
         "with "
         "corv ai add openai (or anthropic)"},
        {"assistant",
         {credential("anthropic")},
         "no model is chosen for the assistant; choose one with corv ai use assistant anthropic"},
        {"assistant",
         {credential("anthropic"), credential("openai")},
         "no model is chosen for the assistant; choose one with corv ai use assistant openai"},
        {"assistant",
         {credential("local", "http://127.0.0.1:8080")},
         "no model is chosen for the assistant; choose one with corv ai use assistant local <model>"},
        {"assistant",
         {credential("local")},
         "no model is chosen for the assistant, and no key is set for a provider that serves it; add one "
         "with "
         "corv ai add openai (or anthropic)"},
        {"speech",
         {},
         "no model is chosen for speech, and no key is set for a provider that serves it; add one with "
         "corv ai add openai"},
    };
    for (const auto& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch; the feature and key count help to find
        // the row.
        EXPECT_EQ(ct::missingModelMessage(c.feature, c.keys), c.expected)
            << c.feature << " " << c.keys.size();
    }
}

TEST(ProviderAdvice, JoinAndPutsNoCommaBeforeTheAnd) {
    EXPECT_EQ(ct::joinAnd({}), "");
    EXPECT_EQ(ct::joinAnd({"a"}), "a");
    EXPECT_EQ(ct::joinAnd({"openai", "anthropic"}), "openai and anthropic");
    EXPECT_EQ(ct::joinAnd({"a", "b", "c"}), "a, b and c");
}

TEST(ProviderAdvice, RefusalOnlyForAChoiceThatCannotWork) {
    // One segmented decoder makes deepgram a speech provider although the table lacks it.
    std::vector<v1::DecoderManifest> decoders(1);
    decoders[0].set_credential_provider("deepgram");
    decoders[0].mutable_input()->set_mode(v1::SEGMENTED);
    const v1::Credential plain = credential("local");
    const v1::Credential served = credential("local", "http://127.0.0.1:1234");
    struct Case {
        const char* feature;
        const char* provider;
        const v1::Credential* key;
        std::optional<std::string> expected;
    };
    // A null key stands for no stored entry, and "local" passes with it for the assistant but not
    // with plain, whose entry lacks an endpoint. An endpoint does not help for speech, and
    // "translation" has no provider at all, which gives the text without a command.
    const std::vector<Case> cases = {
        {"speech", "openai", nullptr, std::nullopt},
        {"speech", "deepgram", nullptr, std::nullopt},
        {"assistant", "anthropic", nullptr, std::nullopt},
        {"speech", "anthropic", nullptr,
         "anthropic does not serve speech; openai and deepgram do: corv ai use speech openai"},
        {"speech", "local", &served,
         "local does not serve speech; openai and deepgram do: corv ai use speech openai"},
        {"assistant", "local", nullptr, std::nullopt},
        {"assistant", "local", &served, std::nullopt},
        {"assistant", "local", &plain,
         "local serves the assistant only as an OpenAI-compatible server, and its key names no endpoint; add "
         "it "
         "again with corv ai add local --endpoint <url>"},
        {"translation", "openai", nullptr, "openai does not serve translation, and no provider does"},
    };
    for (const auto& c : cases) {
        // std::nullopt equals only an absent refusal, so even an empty text would fail those rows.
        EXPECT_EQ(ct::refusal(c.feature, c.provider, c.key, decoders), c.expected)
            << c.feature << " " << c.provider;
    }
    // Without the decoder the speech provider it names is refused; two serving providers read "do".
    EXPECT_EQ(ct::refusal("speech", "deepgram", nullptr, {}),
              "deepgram does not serve speech; openai does: corv ai use speech openai");
    EXPECT_EQ(ct::refusal("speech", "anthropic", nullptr, decoders),
              "anthropic does not serve speech; openai and deepgram do: corv ai use speech openai");
}

} // namespace
