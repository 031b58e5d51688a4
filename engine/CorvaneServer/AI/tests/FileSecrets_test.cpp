/*
 * Tests a store that keeps provider keys in one JSON file, by calling get, set and remove on real
 * files below a temporary directory. KeyFile works out the paths and builds the store over them;
 * the test then plants files or directories and compares what the store returns, the bytes left on
 * disk and the permission bits. Refusals are read as text through failure() and compared whole, so
 * rewording an error of the store breaks these tests.
 */
#include "CorvaneServer/AI/FileSecrets.hpp"
#include "common/tests/support/FileMode.hpp"
#include "common/tests/support/FileText.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineCore/Devices/tests/IQTestSupport.hpp"

namespace corvane::server {
namespace {

using engine::testing::TempDir;

using corvane::testing::contents;
using corvane::testing::modeOf;

// Only the parent directory gets a fixed mode; the file itself keeps what the umask gives it. An
// existing file is truncated first.
void putPrivate(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ::chmod(std::filesystem::path(path).parent_path().c_str(), 0700);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The message a call fails with, none when it succeeds.
std::optional<std::string> failure(const std::function<void()>& call) {
    // Other exception types pass through and fail the test, so a wrong kind of error is not taken
    // for an expected refusal.
    try {
        call();
    } catch (const SecretStoreError& error) {
        return error.message();
    }
    return std::nullopt;
}

// Members are initialised in declaration order and each path is built from the one above it, so
// the order must stay. The secrets directory is not created here; a test that needs it makes it.
struct KeyFile {
    TempDir dir;
    std::string secretsDir = dir / "secrets";
    std::string path = secretsDir + "/credentials.json";
    FileSecrets secrets{path};
};

TEST(FileSecrets, AMissingFileIsEmptyAndTheFirstSetMakesItPrivate) {
    KeyFile f;
    EXPECT_EQ(f.secrets.get("openai"), std::nullopt);
    f.secrets.remove("openai"); // nothing to remove: no file appears
    EXPECT_FALSE(std::filesystem::exists(f.secretsDir));

    f.secrets.set("openai", "sk-1");
    f.secrets.set("anthropic", "sk-ant");
    f.secrets.set("openai", "sk-2");
    // The keys come out sorted, not in the order they were set, and the second set of "openai"
    // replaced its value instead of adding a member.
    EXPECT_EQ(contents(f.path), "{\n  \"anthropic\": \"sk-ant\",\n  \"openai\": \"sk-2\"\n}\n");
    EXPECT_EQ(modeOf(f.secretsDir), 0700u);
    EXPECT_EQ(modeOf(f.path), 0600u);
    EXPECT_EQ(f.secrets.get("openai"), "sk-2");
    // Provider names are matched with their exact case.
    EXPECT_EQ(f.secrets.get("OpenAI"), std::nullopt);
    EXPECT_EQ(f.secrets.location(), f.path);
}

TEST(FileSecrets, RemovingAnAbsentProviderWritesNothing) {
    KeyFile f;
    putPrivate(f.path, R"({"openai":"sk-1"})");
    f.secrets.remove("anthropic");
    EXPECT_EQ(contents(f.path), R"({"openai":"sk-1"})"); // not rewritten in the pretty form
    f.secrets.remove("openai");
    // Removing the last key leaves an empty object; the file is not deleted.
    EXPECT_EQ(contents(f.path), "{}\n");
}

TEST(FileSecrets, AnExistingDirectoryIsMadePrivateAgain) {
    KeyFile f;
    std::filesystem::create_directories(f.secretsDir);
    ::chmod(f.secretsDir.c_str(), 0700);
    f.secrets.set("openai", "sk-1");
    ::chmod(f.secretsDir.c_str(), 0750);
    // The directory is now 0750, so this set has to tighten an existing directory, not just choose
    // a mode when creating one.
    f.secrets.set("openai", "sk-2");
    EXPECT_EQ(modeOf(f.secretsDir), 0700u);
}

TEST(FileSecrets, TemporariesOfACrashedWriterAreSwept) {
    KeyFile f;
    putPrivate(f.path, R"({"openai":"sk-1"})");
    putPrivate(f.path + ".tmp-123456", R"({"openai":"sk-half)");
    // A get alone is enough to trigger the sweep; no write is needed.
    EXPECT_EQ(f.secrets.get("openai"), "sk-1");
    EXPECT_FALSE(std::filesystem::exists(f.path + ".tmp-123456"));
}

// A file that is not a key file, or cannot be read, fails every call and is never overwritten: one
// set would otherwise leave a file holding that key alone.
TEST(FileSecrets, AFileItCannotUseFailsEveryCallAndStaysAsItWas) {
    struct Case {
        const char* name;
        std::function<void(const KeyFile&)> make;
        // A function, not a string, because the expected text holds the path of a temporary
        // directory that exists only once the case's KeyFile is built.
        std::function<std::string(const KeyFile&)> message;
    };
    const std::vector<Case> cases = {
        {"a JSON array", [](const KeyFile& f) { putPrivate(f.path, R"(["sk-secret-1"])"); },
         [](const KeyFile& f) { return f.path + " is not a key file"; }},
        {"a member that is no string",
         [](const KeyFile& f) { putPrivate(f.path, R"({"openai":"sk-1","x":5})"); },
         [](const KeyFile& f) { return f.path + " is not a key file"; }},
        {"not JSON, quoting bytes",
         [](const KeyFile& f) { putPrivate(f.path, "{\"openai\": \"sk-secret-1\" oops"); },
         [](const KeyFile& f) { return f.path + " is not a key file"; }},
        {"unreadable",
         [](const KeyFile& f) {
             // A directory in the file's place cannot be read even by root, whom mode bits would
             // not stop.
             std::filesystem::create_directories(f.path);
             ::chmod(f.secretsDir.c_str(), 0700);
         },
         [](const KeyFile& f) { return "cannot read " + f.path + ": Is a directory"; }},
    };
    for (const auto& c : cases) {
        KeyFile f;
        c.make(f);
        const std::string before = std::filesystem::is_regular_file(f.path) ? contents(f.path) : "";
        const std::string expected = c.message(f);
        // The whole message is compared, which also shows that no byte of the file, such as the
        // key in "sk-secret-1", gets into the error.
        EXPECT_EQ(failure([&] { (void)f.secrets.get("openai"); }), expected) << c.name;
        EXPECT_EQ(failure([&] { f.secrets.set("anthropic", "sk-ant"); }), expected) << c.name;
        EXPECT_EQ(failure([&] { f.secrets.remove("openai"); }), expected) << c.name;
        // The "unreadable" case has a directory at this path, so there are no bytes to compare.
        if (std::filesystem::is_regular_file(f.path)) {
            EXPECT_EQ(contents(f.path), before) << c.name;
        }
    }
}

TEST(FileSecrets, ASymbolicLinkedDirectoryOrFileIsRefused) {
    struct Case {
        const char* name;
        std::function<void(const KeyFile&)> make;
        std::string (*message)(const KeyFile&);
    };
    const std::vector<Case> cases = {
        {"linked directory",
         [](const KeyFile& f) {
             // The link's target is a real directory with mode 0700, which leaves the link itself
             // as the one reason to refuse.
             std::filesystem::create_directories(f.dir / "elsewhere");
             ::chmod((f.dir / "elsewhere").c_str(), 0700);
             std::filesystem::create_directory_symlink(f.dir / "elsewhere", f.secretsDir);
         },
         [](const KeyFile& f) {
             return f.secretsDir + " is a symbolic link; the keys are kept only in a real directory";
         }},
        {"linked file",
         [](const KeyFile& f) {
             putPrivate(f.dir / "other.json", R"({"openai":"sk-1"})");
             // Written just to create the secrets directory with mode 0700; without it the link
             // below would have no parent to stand in.
             putPrivate(f.path + ".x", "");
             std::filesystem::create_symlink(f.dir / "other.json", f.path);
         },
         [](const KeyFile& f) {
             return f.path + " is a symbolic link; the keys are kept only in a real file";
         }},
    };
    for (const auto& c : cases) {
        KeyFile f;
        c.make(f);
        EXPECT_EQ(failure([&] { (void)f.secrets.get("openai"); }), c.message(f)) << c.name;
        EXPECT_EQ(failure([&] { f.secrets.set("openai", "sk-2"); }), c.message(f)) << c.name;
    }
    // The file linked to is untouched.
    KeyFile f;
    // Index 1 is the "linked file" case; reordering the table would make this check something
    // else.
    cases[1].make(f);
    (void)failure([&] { f.secrets.set("openai", "sk-2"); });
    EXPECT_EQ(contents(f.dir / "other.json"), R"({"openai":"sk-1"})");
}

} // namespace
} // namespace corvane::server
