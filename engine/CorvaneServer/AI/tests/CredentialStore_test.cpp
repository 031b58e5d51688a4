#include "CorvaneServer/AI/CredentialStore.hpp"
#include "common/tests/support/FileText.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/AI/SecretStore.hpp"
#include "EngineCore/Devices/tests/IQTestSupport.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server {
namespace {

using corvane::v1::CredentialCheck;
using corvane::v1::FeatureModel;
using engine::EngineError;
using engine::testing::TempDir;

using corvane::testing::contents;

// Keys in memory, every call counted; `failing` makes each call throw.
class CountingSecrets final : public SecretStore {
public:
    void set(const std::string& provider, const std::string& secret) override {
        ++calls;
        fail();
        keys[provider] = secret;
    }
    std::optional<std::string> get(const std::string& provider) override {
        ++calls;
        fail();
        const auto found = keys.find(provider);
        return found == keys.end() ? std::nullopt : std::optional(found->second);
    }
    void remove(const std::string& provider) override {
        ++calls;
        fail();
        keys.erase(provider);
    }
    std::string location() const override { return "memory"; }

    std::map<std::string, std::string> keys;
    int calls = 0;
    bool failing = false;

private:
    void fail() const {
        if (failing)
            throw SecretStoreError("the store is down", "start it again");
    }
};

struct CredentialStoreFixture {
    TempDir dir;
    std::string path = dir / "ai.json";
    std::shared_ptr<CountingSecrets> secrets = std::make_shared<CountingSecrets>();
    CredentialStore store{path, secrets};
};

FeatureModel feature(const char* name, const char* provider, const char* model) {
    FeatureModel f;
    f.set_feature(name);
    f.set_provider(provider);
    f.set_model(model);
    return f;
}

std::vector<std::string> featureTexts(const corvane::v1::AIState& state) {
    std::vector<std::string> out;
    for (const auto& f : state.features())
        out.push_back(f.feature() + "=" + f.provider() + "/" + f.model());
    return out;
}

TEST(CredentialStore, LastFourCountsCharactersPeopleSee) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abcd", ""},
        {"abcde", "bcde"},
        {"", ""},
        {"sk-e\u0301\u0301xyz", "e\u0301\u0301xyz"}, // a letter with two combining accents
        {"sk-1\U0001F469\u200D\U0001F469\u200D\U0001F467ab", "1\U0001F469\u200D\U0001F469\u200D\U0001F467ab"},
        {"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1EE\U0001F1F9x",
         ""}, // three flags and a letter: four
        {"a\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1EE\U0001F1F9x",
         "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1EE\U0001F1F9x"},
        {"\U0001F1EB\U0001F1F7a\U0001F1E9\U0001F1EA\U0001F1EE\U0001F1F9x",
         "a\U0001F1E9\U0001F1EA\U0001F1EE\U0001F1F9x"},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(CredentialStore::lastFour(key), expected) << key;
}

TEST(CredentialStore, StoringAgainReplacesTheWholeEntry) {
    CredentialStoreFixture f;
    const auto first = f.store.set("openai", "sk-first-key", "work", "");
    CredentialCheck check;
    check.set_outcome(CredentialCheck::ACCEPTED);
    ASSERT_TRUE(f.store.recordCheck("openai", first.added_at_ns(), check));
    ASSERT_TRUE(f.store.markUsed("openai", 42));
    const auto second = f.store.set("openai", "sk-second-key", "home", "http://127.0.0.1:9");
    const auto state = f.store.snapshot();
    ASSERT_EQ(state.credentials_size(), 1);
    const auto& entry = state.credentials(0);
    EXPECT_EQ(entry.label(), "home");
    EXPECT_EQ(entry.last_four(), "-key");
    EXPECT_EQ(entry.endpoint(), "http://127.0.0.1:9");
    EXPECT_NE(entry.added_at_ns(), first.added_at_ns());
    EXPECT_EQ(entry.last_used_at_ns(), 0);
    EXPECT_FALSE(entry.has_last_check());
    EXPECT_EQ(f.secrets->keys.at("openai"), "sk-second-key");

    // The first key's check, arriving late, belongs to no stored key.
    const auto version = f.store.version();
    EXPECT_FALSE(f.store.recordCheck("openai", first.added_at_ns(), check));
    EXPECT_EQ(f.store.version(), version);
    EXPECT_TRUE(f.store.recordCheck("openai", second.added_at_ns(), check));
    EXPECT_EQ(f.store.version(), version + 1);
}

TEST(CredentialStore, ListIsSortedAndTheFileNeverHoldsAKey) {
    CredentialStoreFixture f;
    f.store.set("openai", "sk-openai-secret", "", "");
    f.store.set("anthropic", "sk-ant-secret", "team", "");
    f.store.set("OpenAI", "sk-upper-secret", "", "");
    const auto state = f.store.snapshot();
    ASSERT_EQ(state.credentials_size(), 3);
    EXPECT_EQ(state.credentials(0).provider(), "OpenAI");
    EXPECT_EQ(state.credentials(1).provider(), "anthropic");
    EXPECT_EQ(state.credentials(2).provider(), "openai");
    const std::string text = contents(f.path);
    EXPECT_EQ(text.find("secret\""), std::string::npos);
    EXPECT_NE(text.find("\"lastFour\":\"cret\""), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_EQ(std::filesystem::status(f.path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // The next daemon reads the same list back.
    CredentialStore again(f.path, f.secrets);
    EXPECT_EQ(again.snapshot().SerializeAsString(), state.SerializeAsString());
    EXPECT_EQ(again.version(), 0u);
}

TEST(CredentialStore, WithoutAnEntryTheSecretStoreIsNotAsked) {
    CredentialStoreFixture f;
    f.secrets->keys["openai"] = "sk-left-behind";
    EXPECT_EQ(f.store.secret("openai"), std::nullopt);
    EXPECT_FALSE(f.store.remove("openai"));
    EXPECT_EQ(f.secrets->calls, 0);
    EXPECT_EQ(f.store.version(), 0u);
    EXPECT_FALSE(std::filesystem::exists(f.path));
}

TEST(CredentialStore, ASecretStoreFailureChangesNothing) {
    CredentialStoreFixture f;
    f.store.set("openai", "sk-12345", "", "");
    const auto before = f.store.versioned();
    f.secrets->failing = true;
    EXPECT_THROW(f.store.set("anthropic", "sk-ant", "", ""), SecretStoreError);
    EXPECT_THROW(f.store.remove("openai"), SecretStoreError);
    EXPECT_THROW((void)f.store.secret("openai"), SecretStoreError);
    const auto after = f.store.versioned();
    EXPECT_EQ(after.version, before.version);
    EXPECT_EQ(after.state.SerializeAsString(), before.state.SerializeAsString());
}

TEST(CredentialStore, PluginCredentialNamesWhatIsMissing) {
    CredentialStoreFixture f;
    f.store.set("openai", "sk-12345", "", "http://127.0.0.1:1");
    const auto handed = f.store.pluginCredential("openai");
    EXPECT_EQ(handed.secret(), "sk-12345");
    EXPECT_EQ(handed.endpoint(), "http://127.0.0.1:1");
    EXPECT_EQ(handed.label(), "");

    struct Case {
        const char* provider;
        bool failing;
        bool dropKey;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"anthropic", false, false, "no anthropic key is set; add one with corv ai add anthropic"},
        {"openai", false, true, "no openai key is set; add one with corv ai add openai"},
        {"openai", true, false, "the store is down; start it again"},
    };
    for (const auto& c : cases) {
        f.secrets->failing = c.failing;
        if (c.dropKey)
            f.secrets->keys.erase("openai");
        try {
            (void)f.store.pluginCredential(c.provider);
            ADD_FAILURE() << c.message;
        } catch (const EngineError& error) {
            EXPECT_EQ(error.code(), "CREDENTIAL_MISSING");
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(error.target(), c.provider);
        }
        f.secrets->failing = false;
    }
}

// A key stored again right after a reader's turn, here for another host, where it would fall between
// the turns of a reader that took two: the reader gets the old key with the old endpoint, and the next
// read the new pair. Both readers that send a key somewhere: a plug-in's hand-over and a key check.
TEST(CredentialStore, AKeyAndItsEndpointComeFromOneStoredKey) {
    struct Pair {
        std::string secret;
        std::string endpoint;
    };
    struct Reader {
        const char* name;
        std::function<Pair(CredentialStore&)> read;
    };
    const std::vector<Reader> readers = {
        {"plugin credential",
         [](CredentialStore& store) {
             const auto handed = store.pluginCredential("openai");
             return Pair{handed.secret(), handed.endpoint()};
         }},
        {"keyed entry",
         [](CredentialStore& store) {
             const auto found = store.keyed("openai");
             if (!found || !found->secret)
                 return Pair{};
             return Pair{*found->secret, found->entry.endpoint()};
         }},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        CredentialStoreFixture f;
        f.store.set("openai", "sk-first-key", "", "https://first.example");
        corvane::v1::Credential stored;
        f.store.afterReading(
            [&] { stored = f.store.set("openai", "sk-second-key", "", "https://second.example"); });
        const Pair handed = reader.read(f.store);
        EXPECT_EQ(handed.secret, "sk-first-key");
        EXPECT_EQ(handed.endpoint, "https://first.example");
        EXPECT_EQ(stored.endpoint(), "https://second.example");

        const Pair next = reader.read(f.store);
        EXPECT_EQ(next.secret, "sk-second-key");
        EXPECT_EQ(next.endpoint, "https://second.example");
    }
}

TEST(CredentialStore, AKeyedEntryWithoutItsKeySaysSo) {
    CredentialStoreFixture f;
    EXPECT_EQ(f.store.keyed("openai"), std::nullopt);
    EXPECT_EQ(f.secrets->calls, 0);
    f.store.set("openai", "sk-12345", "", "http://127.0.0.1:1");
    f.secrets->keys.erase("openai");
    const auto found = f.store.keyed("openai");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->entry.endpoint(), "http://127.0.0.1:1");
    EXPECT_EQ(found->secret, std::nullopt);
    f.secrets->failing = true;
    EXPECT_THROW((void)f.store.keyed("openai"), SecretStoreError);
}

TEST(CredentialStore, SetFeatureClearsWithAnEmptyPairAndStillCounts) {
    CredentialStoreFixture f;
    f.store.setFeature(feature("speech", "openai", "whisper-1"));
    f.store.setFeature(feature("assistant", "anthropic", "claude"));
    EXPECT_EQ(featureTexts(f.store.snapshot()),
              (std::vector<std::string>{"assistant=anthropic/claude", "speech=openai/whisper-1"}));
    const auto version = f.store.version();
    const auto cleared = f.store.setFeature(feature("assistant", "", ""));
    EXPECT_EQ(cleared.feature(), "assistant");
    EXPECT_EQ(f.store.version(), version + 1);
    EXPECT_EQ(featureTexts(f.store.snapshot()), (std::vector<std::string>{"speech=openai/whisper-1"}));
    f.store.setFeature(feature("speech", "", ""));
    EXPECT_EQ(f.store.version(), version + 2);
    EXPECT_TRUE(f.store.snapshot().features().empty());
}

TEST(CredentialStore, DefaultsFillOnlyFeaturesWithoutAProvider) {
    struct Case {
        const char* name;
        std::vector<FeatureModel> before;
        const char* provider;
        std::vector<std::string> set;
        std::vector<std::string> after;
    };
    const std::vector<Case> cases = {
        {"openai on an empty list",
         {},
         "openai",
         {"assistant=openai/gpt-5", "speech=openai/whisper-1"},
         {"assistant=openai/gpt-5", "speech=openai/whisper-1"}},
        {"the assistant already chosen",
         {feature("assistant", "anthropic", "claude")},
         "openai",
         {"speech=openai/whisper-1"},
         {"assistant=anthropic/claude", "speech=openai/whisper-1"}},
        {"an entry without a provider",
         {feature("assistant", "", "some-model")},
         "anthropic",
         {"assistant=anthropic/claude-sonnet-5-5"},
         {"assistant=anthropic/claude-sonnet-5-5"}},
        {"an unknown provider",
         {feature("speech", "openai", "whisper-1")},
         "local",
         {},
         {"speech=openai/whisper-1"}},
    };
    for (const auto& c : cases) {
        CredentialStoreFixture f;
        for (const auto& choice : c.before)
            f.store.setFeature(choice);
        const auto version = f.store.version();
        const auto written = contents(f.path);
        std::vector<std::string> set;
        for (const auto& choice : f.store.setDefaults(c.provider))
            set.push_back(choice.feature() + "=" + choice.provider() + "/" + choice.model());
        EXPECT_EQ(set, c.set) << c.name;
        EXPECT_EQ(featureTexts(f.store.snapshot()), c.after) << c.name;
        EXPECT_EQ(f.store.version(), version + (c.set.empty() ? 0 : 1)) << c.name;
        if (c.set.empty()) {
            EXPECT_EQ(contents(f.path), written) << c.name;
        }
    }
}

TEST(CredentialStore, ADamagedListIsKeptAsideNotOverwritten) {
    CredentialStoreFixture f;
    const std::string damaged = "{\"credentials\":[{\"provider\":\"openai\"";
    std::ofstream(f.path) << damaged;
    EXPECT_TRUE(f.store.snapshot().credentials().empty());
    EXPECT_EQ(contents(f.path + ".bad"), damaged);
    f.store.setFeature(feature("speech", "openai", "whisper-1"));
    EXPECT_EQ(contents(f.path + ".bad"), damaged);
    EXPECT_NE(contents(f.path).find("whisper-1"), std::string::npos);

    // Unknown members are no damage.
    CredentialStoreFixture g;
    std::ofstream(g.path) << R"({"credentials":[{"provider":"openai","newThing":{"a":1}}],"later":[]})";
    ASSERT_EQ(g.store.snapshot().credentials_size(), 1);
    EXPECT_FALSE(std::filesystem::exists(g.path + ".bad"));
}

TEST(CredentialStore, ADamagedListThatCannotBeKeptAsideIsNeverWritten) {
    CredentialStoreFixture f;
    std::ofstream(f.path) << "not a list";
    std::filesystem::create_directories(f.path + ".bad/full");
    f.store.set("openai", "sk-12345", "", "");
    EXPECT_EQ(contents(f.path), "not a list");
    ASSERT_EQ(f.store.snapshot().credentials_size(), 1); // the change still counts in memory
    EXPECT_EQ(f.store.version(), 1u);
}

} // namespace
} // namespace corvane::server
