#include "CorvaneServer/AI/SecretService/SecretServiceSecrets.hpp"

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "PrivateBus.hpp"

namespace corvane::server {
namespace {

using testing::PrivateBus;

// Each test is a process of its own, so each gets a fresh bus and keyring.
struct Fixture {
    PrivateBus bus{true};
    SecretServiceSecrets secrets;

    std::string itemsFound(const std::string& provider) const {
        return bus.run("secret-tool search --all service com.quenlo.corvane account " + provider + " 2>&1");
    }
};

std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

TEST(SecretServiceSecrets, SetGetAndReplaceKeepOneItem) {
    Fixture f;
    EXPECT_EQ(f.secrets.get("openai"), std::nullopt);
    f.secrets.remove("openai"); // absent: no failure
    f.secrets.set("openai", "sk-first");
    f.secrets.set("openai", "sk-second");
    f.secrets.set("anthropic", "sk-ant");
    EXPECT_EQ(f.secrets.get("openai"), "sk-second");
    EXPECT_EQ(f.secrets.get("OpenAI"), std::nullopt);
    const std::string items = f.itemsFound("openai");
    EXPECT_EQ(count(items, "label = Corvane: openai key"), 1u) << items;
    f.secrets.remove("openai");
    EXPECT_EQ(f.secrets.get("openai"), std::nullopt);
    EXPECT_EQ(f.secrets.get("anthropic"), "sk-ant");
    EXPECT_EQ(f.secrets.location(), "the Secret Service");
}

TEST(SecretServiceSecrets, AnItemOfAnotherProgramIsFoundAndBrokenBytesAreRepaired) {
    Fixture f;
    f.bus.run(
        "printf 'sk-from-tool' | secret-tool store --label=other service com.quenlo.corvane account openai");
    EXPECT_EQ(f.secrets.get("openai"), "sk-from-tool");
    f.bus.run(
        "printf 'sk-\\377\\376x' | secret-tool store --label=other service com.quenlo.corvane account raw");
    EXPECT_EQ(f.secrets.get("raw"), "sk-\uFFFD\uFFFDx");
    f.secrets.set("openai", "sk-mine");
    EXPECT_EQ(count(f.itemsFound("openai"), "[/"), 1u);
}

TEST(SecretServiceSecrets, ALockedKeyringIsNotAMissingKey) {
    Fixture f;
    f.secrets.set("openai", "sk-locked-away");
    f.bus.lockLogin();
    try {
        (void)f.secrets.get("openai");
        ADD_FAILURE() << "a locked key read as present or absent";
    } catch (const SecretStoreError& error) {
        EXPECT_EQ(error.message(),
                  "cannot read the openai key from the Secret Service: the keyring that holds it is "
                  "locked");
        EXPECT_EQ(error.remedy(), "unlock the login keyring, or start corvaned with --secrets file");
    }
    // A provider with no item at all is still simply absent.
    EXPECT_EQ(f.secrets.get("anthropic"), std::nullopt);
}

// A store into a locked keyring waits on a prompt nobody sees: the call is bounded and says how to
// go on, rather than hold every other key lookup.
TEST(SecretServiceSecrets, AStoreIntoALockedKeyringEndsWithTheUnlockRemedy) {
    Fixture f;
    f.secrets.set("openai", "sk-before");
    f.bus.lockLogin();
    SecretServiceSecrets bounded(std::chrono::milliseconds(1000));
    const auto start = std::chrono::steady_clock::now();
    try {
        bounded.set("anthropic", "sk-new");
        ADD_FAILURE() << "a store into a locked keyring succeeded";
    } catch (const SecretStoreError& error) {
        EXPECT_EQ(error.message().rfind("cannot store the anthropic key in the Secret Service: ", 0), 0u)
            << error.message();
        EXPECT_EQ(error.remedy(), "unlock the login keyring, or start corvaned with --secrets file");
    }
    // Two calls of at most 1 s each (the clear, then the store); unbounded, the prompt is never
    // answered and the call goes on to D-Bus's own 25 s limit or for ever.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

} // namespace
} // namespace corvane::server
