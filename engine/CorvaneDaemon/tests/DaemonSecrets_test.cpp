/*
 * Checks how a secrets kind is read from text and which store follows from it. The two readers
 * differ: the environment variable is matched in any case, while secretsKindNamed wants the exact
 * lower-case word. Stores are told apart by the location they report, so no key is read or
 * written.
 */
#include "CorvaneDaemon/DaemonSecrets.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/AI/SecretStore.hpp"

namespace corvane::daemon {
namespace {

using server::SecretsKind;

TEST(DaemonSecrets, TheEnvironmentNamesAKindInAnyCaseAndOtherWordsAreIgnored) {
    const std::vector<std::pair<const char*, std::optional<SecretsKind>>> cases = {
        {"file", SecretsKind::file},         {"FILE", SecretsKind::file}, {"Keychain", SecretsKind::keychain},
        {"keychain", SecretsKind::keychain}, {"vault", std::nullopt},     {"", std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        ::setenv("CORVANE_SECRETS", value, 1);
        EXPECT_EQ(server::secretsKindOfEnvironment(), expected) << value;
    }
    ::unsetenv("CORVANE_SECRETS");
    // An unset variable is a case of its own beside the empty one at the end of the list, and
    // gives the same answer.
    EXPECT_EQ(server::secretsKindOfEnvironment(), std::nullopt);
}

TEST(DaemonSecrets, TheKeyFileIsTheDefaultAndTheKeychainIsTheSecretService) {
    // Making a store calls nothing yet, so no bus is reached here.
    EXPECT_EQ(secretStoreLocation(*defaultSecretStore("/data", std::nullopt)),
              "/data/secrets/credentials.json");
    // Naming the file kind gives the same location as naming none, which is what makes it the
    // default.
    EXPECT_EQ(secretStoreLocation(*defaultSecretStore("/data", SecretsKind::file)),
              "/data/secrets/credentials.json");
    EXPECT_EQ(secretStoreLocation(*defaultSecretStore("/data", SecretsKind::keychain)), "the Secret Service");
    EXPECT_EQ(server::secretsKindNamed("file"), SecretsKind::file);
    // The same spelling would be accepted from CORVANE_SECRETS.
    EXPECT_EQ(server::secretsKindNamed("File"), std::nullopt);
}

} // namespace
} // namespace corvane::daemon
