// corv ai's listing, check and remove against the in-process fake daemon.
#include "TestApp.hpp"
#include "pkg/corvane/tests/support/TuneFakes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::tools::cli {
namespace {

namespace v1 = corvane::v1;
using CorvRun = testing::Run;
using testing::runCorv;

// Builds a key together with the result of its last check, which is also how a test chooses the
// answer that corv ai check is expected to give.
v1::Credential storedKey(const std::string& provider, const std::string& lastFour,
                         v1::CredentialCheck::Outcome outcome, const std::string& message = "") {
    v1::Credential c;
    c.set_provider(provider);
    c.set_last_four(lastFour);
    c.mutable_last_check()->set_outcome(outcome);
    c.mutable_last_check()->set_message(message);
    // A fixed moment, 1,700,000,000 seconds after the epoch in nanoseconds, so the data doesn't
    // depend on the clock.
    c.mutable_last_check()->set_at_ns(1'700'000'000'000'000'000);
    return c;
}

// GoogleTest builds a new fixture for each test, so no test sees keys left by another. Within one
// test the fake lives on, and the loops below call keys again to start each case afresh.
struct AIKeysTest : ::testing::Test {
    tools::testing::TuneFake fake;

    // Sends a complete state rather than adding to the present one, so keys({}) leaves the daemon
    // with no keys and no features.
    void keys(const std::vector<v1::Credential>& stored, const std::vector<v1::FeatureModel>& features = {}) {
        v1::AIState s;
        for (const auto& c : stored) {
            *s.add_credentials() = c;
        }
        for (const auto& f : features) {
            *s.add_features() = f;
        }
        fake.aiState(s);
    }
    // Takes the arguments by value because it appends the fake's socket, which points the command
    // at this test's daemon.
    CorvRun corv(std::vector<std::string> args) {
        args.push_back("--socket");
        args.push_back(fake.socketPath());
        return runCorv(args);
    }
    // The line of the output that starts with the text, or empty.
    static std::string lineOf(const std::string& out, const std::string& start) {
        size_t at = 0;
        while (at < out.size()) {
            const size_t end = out.find('\n', at);
            const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
            // Matches only at the start of a line: for "openai" a line that mentions it further
            // along is passed over.
            if (line.rfind(start, 0) == 0) {
                return line;
            }
            // The last line may lack a newline; it has been compared by now, so the search ends.
            if (end == std::string::npos) {
                break;
            }
            at = end + 1;
        }
        // Finding text in an empty string gives npos, so a missing row fails the EXPECT_NE checks
        // rather than slipping through.
        return {};
    }
};

// Covers a listing with two keys and one configured feature, then an empty one. The rows are
// checked one at a time, so a value printed in the wrong row is noticed.
TEST_F(AIKeysTest, TheListingShowsEachKeyAndWhatEachFeatureCalls) {
    v1::Credential work = storedKey("anthropic", "x9Qa", v1::CredentialCheck::ACCEPTED);
    work.set_label("work");
    v1::FeatureModel assistant;
    assistant.set_feature("assistant");
    assistant.set_provider("anthropic");
    assistant.set_model("claude-sonnet-5-5");
    keys({work, storedKey("openai", "7777", v1::CredentialCheck::REJECTED)}, {assistant});

    const CorvRun r = corv({"ai"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string anthropic = lineOf(r.out, "anthropic");
    EXPECT_NE(anthropic.find("work"), std::string::npos) << r.out;
    EXPECT_NE(anthropic.find("...x9Qa"), std::string::npos) << r.out;
    // The trailing space requires something to follow the outcome on the same row.
    EXPECT_NE(anthropic.find("accepted "), std::string::npos) << r.out;
    // The other key's last four must not turn up here. A missing row would pass this line, but the
    // checks above it would already have failed.
    EXPECT_EQ(anthropic.find("7777"), std::string::npos) << r.out;
    EXPECT_NE(lineOf(r.out, "openai").find("rejected "), std::string::npos) << r.out;
    const std::string feature = lineOf(r.out, "assistant");
    EXPECT_NE(feature.find("anthropic"), std::string::npos) << r.out;
    EXPECT_NE(feature.find("claude-sonnet-5-5"), std::string::npos) << r.out;
    // No model was given for speech, yet its row must appear, along with the hint checked on the
    // next line.
    EXPECT_NE(lineOf(r.out, "speech"), "") << r.out;
    EXPECT_NE(r.out.find("(speech has no model"), std::string::npos) << r.out;

    keys({});
    const CorvRun none = corv({"ai"});
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_NE(none.out.find("(no keys; add one with: corv ai add openai, or anthropic)"), std::string::npos)
        << none.out;
}

TEST_F(AIKeysTest, TheListingOfADaemonThatIsNotRunningExitsThree) {
    // Calls runCorv directly, since the fixture's corv would append the fake's socket and reach a
    // running daemon.
    const CorvRun r = runCorv({"ai", "--socket", "/tmp/corv-ai-nothing-here.sock"});
    EXPECT_EQ(r.status, 3) << r.err;
    // The failure must leave stdout empty, so that a script reading the listing gets nothing to
    // misread.
    EXPECT_TRUE(r.out.empty()) << r.out;
}

TEST_F(AIKeysTest, CheckExitsByTheProvidersAnswer) {
    // Each case gives the stored keys, the command, and the status and stderr text expected. The
    // rejected case stores a message ending in a newline and expects it without, followed by a
    // full stop. The case that could not run has neither last four nor message, so its text has no
    // "..." part and says "no reason given". The misspelled name exits 2, not 1, as a usage error.
    const struct {
        const char* what;
        std::vector<v1::Credential> stored;
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {"accepted",
         {storedKey("anthropic", "x9Qa", v1::CredentialCheck::ACCEPTED)},
         {"ai", "check", "anthropic"},
         0,
         "anthropic key ...x9Qa: the provider accepted it"},
        {"rejected",
         {storedKey("anthropic", "x9Qa", v1::CredentialCheck::REJECTED, "invalid x-api-key\n")},
         {"ai", "check", "anthropic"},
         1,
         "the provider rejected the anthropic key ...x9Qa: invalid x-api-key. Paste a working key with: corv "
         "ai "
         "add anthropic"},
        {"the check could not run",
         {storedKey("openai", "", v1::CredentialCheck::UNAVAILABLE, "")},
         {"ai", "check", "openai"},
         1,
         "could not check the openai key: no reason given. Run: corv ai check openai"},
        {"no key stored",
         {storedKey("openai", "7777", v1::CredentialCheck::ACCEPTED)},
         {"ai", "check", "anthropic"},
         1,
         "no anthropic key is set; add one with corv ai add anthropic (anthropic) [CREDENTIAL_MISSING]"},
        {"not a provider name",
         {},
         {"ai", "check", "Anthropic"},
         2,
         "\"Anthropic\" is not a provider name; providers are spelled in lower case, such as anthropic, "
         "openai or "
         "deepgram"},
    };
    for (const auto& c : cases) {
        // Adds the case's name to any failure reported inside this pass.
        SCOPED_TRACE(c.what);
        keys(c.stored);
        const CorvRun r = corv(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Looks for the text anywhere in stderr, so other output around it doesn't matter.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(fake.aiState().credentials_size(), static_cast<int>(c.stored.size()))
            << "a check removes nothing";
    }
}

TEST_F(AIKeysTest, RemoveDeletesTheKeyOrSaysThereIsNone) {
    const struct {
        const char* what;
        std::string provider;
        int status;
        std::string err;
        // The providers expected to remain, in stored order; both failing cases must leave the two
        // keys in place.
        std::vector<std::string> left;
    } cases[] = {
        {"stored", "anthropic", 0, "Removed the anthropic key; any job that used it has ended", {"openai"}},
        {"not stored",
         "deepgram",
         1,
         "no deepgram key is set; add one with corv ai add deepgram (deepgram) [CREDENTIAL_MISSING]",
         {"anthropic", "openai"}},
        {"not a provider name", "open ai", 2, "\"open ai\" is not a provider name", {"anthropic", "openai"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both keys are stored again for every case, because the first case really removes one.
        keys({storedKey("anthropic", "x9Qa", v1::CredentialCheck::ACCEPTED),
              storedKey("openai", "7777", v1::CredentialCheck::ACCEPTED)});
        const CorvRun r = corv({"ai", "remove", c.provider});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        std::vector<std::string> left;
        // A named local keeps the credentials alive while the loop walks them.
        const v1::AIState after = fake.aiState();
        for (const auto& k : after.credentials()) {
            left.push_back(k.provider());
        }
        // Comparing whole vectors catches a wrong key removed, an extra one removed, or a changed
        // order.
        EXPECT_EQ(left, c.left);
    }
}

} // namespace
} // namespace corvane::tools::cli
