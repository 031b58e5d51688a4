/*
 * Runs set, get and remove against a bus without a keyring and checks that each throws a
 * SecretStoreError with its own wording and the same remedy.
 */
#include "CorvaneServer/AI/SecretService/SecretServiceSecrets.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PrivateBus.hpp"

namespace corvane::server {
namespace {

// A bus with no keyring on it: every call fails with words that say what to start.
TEST(SecretServiceMissing, EveryCallNamesTheKeyringToStart) {
    // Built before the store is used, because it sets the bus address that the store's calls
    // depend on.
    testing::PrivateBus bus(false);
    SecretServiceSecrets secrets;
    struct Case {
        std::function<void()> call;
        std::string words;
    };
    const std::vector<Case> cases = {
        {[&] { secrets.set("openai", "sk-1"); }, "cannot replace the openai key in the Secret Service: "},
        {[&] { (void)secrets.get("openai"); }, "cannot read the openai key from the Secret Service: "},
        {[&] { secrets.remove("openai"); }, "cannot remove the openai key from the Secret Service: "},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.words;
        } catch (const SecretStoreError& error) {
            // rfind at position 0 tests for a prefix; the size check then demands a cause after
            // it.
            EXPECT_EQ(error.message().rfind(c.words, 0), 0u) << error.message();
            EXPECT_GT(error.message().size(), c.words.size());
            EXPECT_EQ(error.remedy(), "start the desktop's keyring, or start corvaned with --secrets file");
        }
    }
}

} // namespace
} // namespace corvane::server
