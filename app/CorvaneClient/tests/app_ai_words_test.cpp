/*
 * Pins the exact wording AISettings and ProviderCatalog give for stored keys, check results and
 * feature choices. The tests build credentials with key() and checked(), or fill a message in
 * place, and compare whole sentences, so a change of wording, spacing or punctuation fails them.
 * The rows also fix the fallbacks for unknown providers, unknown outcomes and empty texts.
 */
#include "CorvaneClient/Assistant/AISettings.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;

using corvane::app::testing::kLocaleSet;

v1::Credential key(const std::string& provider, const std::string& lastFour, const std::string& endpoint = "") {
    v1::Credential c;
    c.set_provider(provider);
    c.set_last_four(lastFour);
    c.set_endpoint(endpoint);
    return c;
}

// Takes the outcome as an int so that a row can store a number the enum does not name, such as 9.
// The credential comes by value, so the caller's copy stays unchecked and can serve many rows.
v1::Credential checked(v1::Credential c, int outcome, int64_t atNs, const std::string& message) {
    c.mutable_last_check()->set_outcome(static_cast<v1::CredentialCheck::Outcome>(outcome));
    c.mutable_last_check()->set_at_ns(atNs);
    c.mutable_last_check()->set_message(message);
    return c;
}

TEST(AIWordsTest, NamesOfStoredKeys) {
    const auto& all = ProviderCatalog::all();
    // ASSERT ends the test here on a list of another size, before the indexing below.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, "anthropic");
    EXPECT_EQ(all[1].id, "openai");
    struct Case {
        const char* id;
        const char* endpoint;
        const char* name;
    };
    // What an endpoint does depends on the provider: "anthropic" keeps its name with one, while
    // "openai" and an id the catalogue lacks become "OpenAI-compatible". Without an endpoint, the
    // unknown id is shown as it is.
    for (const Case& c : std::vector<Case>{{"anthropic", "", "Anthropic"},
                                           {"anthropic", "http://x", "Anthropic"},
                                           {"openai", "", "OpenAI"},
                                           {"openai", "http://x", "OpenAI-compatible"},
                                           {"mistral", "", "mistral"},
                                           {"mistral", "http://x", "OpenAI-compatible"}}) {
        EXPECT_EQ(ProviderCatalog::name(c.id, c.endpoint, all), c.name) << c.id << " " << c.endpoint;
    }
    EXPECT_EQ(ProviderCatalog::provider("OpenAI", all), nullptr) << "ids compare exactly";
}

TEST(AIWordsTest, KeyAndOutcomeSentences) {
    // Nothing below is compared unless kLocaleSet is true.
    ASSERT_TRUE(kLocaleSet);
    struct Case {
        const char* name;
        v1::Credential credential;
        const char* word;
        // The two sentences share their ending and differ at the start: this one says the key was
        // added, the next only names it.
        std::string added;
        std::string checked;
    };
    const auto a = key("anthropic", "abcd");
    // A result counts only with a named outcome and a time: ACCEPTED at 0 reads as "not checked".
    // Such rows still give the stored message as the reason, and a message that is empty or white
    // space alone, like U+2003, turns into "no reason given". A line break and tab inside a
    // message shrink to one space. A key without its last four characters leaves out the masked
    // part.
    const std::vector<Case> cases = {
        {"accepted", checked(a, v1::CredentialCheck::ACCEPTED, 9, ""), "accepted",
         "Anthropic key \u2026abcd added; the provider accepted it.",
         "Anthropic key \u2026abcd: the provider accepted it."},
        {"rejected", checked(a, v1::CredentialCheck::REJECTED, 9, " bad\n\tkey "), "rejected",
         "Anthropic key \u2026abcd added; the provider rejected it: bad key. Paste a working key.",
         "Anthropic key \u2026abcd: the provider rejected it: bad key. Paste a working key."},
        {"rejected without words", checked(a, v1::CredentialCheck::REJECTED, 9, "\u2003"), "rejected",
         "Anthropic key \u2026abcd added; the provider rejected it: no reason given. Paste a working key.",
         "Anthropic key \u2026abcd: the provider rejected it: no reason given. Paste a working key."},
        {"unavailable", checked(key("openai", "", "https://h/v1"), v1::CredentialCheck::UNAVAILABLE, 9, "timeout"),
         "unavailable", "OpenAI-compatible key added; the check could not run: timeout. Press Check to try it again.",
         "OpenAI-compatible key: the check could not run: timeout. Press Check to try it again."},
        {"accepted at 0 is unchecked", checked(a, v1::CredentialCheck::ACCEPTED, 0, ""), "not checked",
         "Anthropic key \u2026abcd added; the check could not run: no reason given. Press Check to try it again.",
         "Anthropic key \u2026abcd: the check could not run: no reason given. Press Check to try it again."},
        {"unknown outcome", checked(a, 9, 9, "x"), "not checked",
         "Anthropic key \u2026abcd added; the check could not run: x. Press Check to try it again.",
         "Anthropic key \u2026abcd: the check could not run: x. Press Check to try it again."},
        {"unspecified", checked(a, v1::CredentialCheck::OUTCOME_UNSPECIFIED, 9, "x"), "not checked",
         "Anthropic key \u2026abcd added; the check could not run: x. Press Check to try it again.",
         "Anthropic key \u2026abcd: the check could not run: x. Press Check to try it again."},
        {"never checked", a, "not checked",
         "Anthropic key \u2026abcd added; the check could not run: no reason given. Press Check to try it again.",
         "Anthropic key \u2026abcd: the check could not run: no reason given. Press Check to try it again."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AISettings::word(AISettings::outcome(c.credential)), c.word) << c.name;
        EXPECT_EQ(AISettings::addedWords(c.credential), c.added) << c.name;
        EXPECT_EQ(AISettings::checkedWords(c.credential), c.checked) << c.name;
    }
    EXPECT_EQ(AISettings::maskedKey(""), "\u2014");
    // U+00A0 at the front is trimmed and U+2028 inside becomes a plain space, so white space
    // beyond ASCII counts too.
    EXPECT_EQ(AISettings::oneLine("\u00a0 two\u2028words \n"), "two words");
    EXPECT_EQ(AISettings::oneLine(" \t\n"), "");
}

TEST(AIWordsTest, FeatureChoices) {
    v1::FeatureModel choice;
    struct Case {
        const char* feature;
        const char* provider;
        const char* model;
        const char* words;
    };
    // One message serves all rows; each round sets all three fields, so nothing is left from the
    // row before. Known features have words of their own, "speech" reading "Speech to text", and
    // an unknown one like "vision" is shown by its id.
    for (const Case& c : std::vector<Case>{{"assistant", "anthropic", "claude-sonnet-5-5",
                                            "Assistant now calls Anthropic claude-sonnet-5-5."},
                                           {"speech", "openai", "whisper-1", "Speech to text now calls OpenAI whisper-1."},
                                           {"vision", "mistral", "", "vision now calls mistral ."}}) {
        choice.set_feature(c.feature);
        choice.set_provider(c.provider);
        choice.set_model(c.model);
        EXPECT_EQ(AISettings::nowCallsWords(choice), c.words) << c.feature;
    }
}

} // namespace
} // namespace corvane::app
