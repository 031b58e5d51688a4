#include "CorvaneServer/AI/FileSecrets.hpp"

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

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void put(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ::chmod(std::filesystem::path(path).parent_path().c_str(), 0700);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// The message a call fails with, none when it succeeds.
std::optional<std::string> failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const SecretStoreError& error) {
        return error.message();
    }
    return std::nullopt;
}

struct Fixture {
    TempDir dir;
    std::string secretsDir = dir / "secrets";
    std::string path = secretsDir + "/credentials.json";
    FileSecrets secrets{path};
};

TEST(FileSecrets, AMissingFileIsEmptyAndTheFirstSetMakesItPrivate) {
    Fixture f;
    EXPECT_EQ(f.secrets.get("openai"), std::nullopt);
    f.secrets.remove("openai"); // nothing to remove: no file appears
    EXPECT_FALSE(std::filesystem::exists(f.secretsDir));

    f.secrets.set("openai", "sk-1");
    f.secrets.set("anthropic", "sk-ant");
    f.secrets.set("openai", "sk-2");
    EXPECT_EQ(contents(f.path), "{\n  \"anthropic\": \"sk-ant\",\n  \"openai\": \"sk-2\"\n}\n");
    EXPECT_EQ(modeOf(f.secretsDir), 0700u);
    EXPECT_EQ(modeOf(f.path), 0600u);
    EXPECT_EQ(f.secrets.get("openai"), "sk-2");
    EXPECT_EQ(f.secrets.get("OpenAI"), std::nullopt);
    EXPECT_EQ(f.secrets.location(), f.path);
}

TEST(FileSecrets, RemovingAnAbsentProviderWritesNothing) {
    Fixture f;
    put(f.path, R"({"openai":"sk-1"})");
    f.secrets.remove("anthropic");
    EXPECT_EQ(contents(f.path), R"({"openai":"sk-1"})"); // not rewritten in the pretty form
    f.secrets.remove("openai");
    EXPECT_EQ(contents(f.path), "{}\n");
}

TEST(FileSecrets, AnExistingDirectoryIsMadePrivateAgain) {
    Fixture f;
    std::filesystem::create_directories(f.secretsDir);
    ::chmod(f.secretsDir.c_str(), 0700);
    f.secrets.set("openai", "sk-1");
    ::chmod(f.secretsDir.c_str(), 0750);
    f.secrets.set("openai", "sk-2");
    EXPECT_EQ(modeOf(f.secretsDir), 0700u);
}

TEST(FileSecrets, TemporariesOfACrashedWriterAreSwept) {
    Fixture f;
    put(f.path, R"({"openai":"sk-1"})");
    put(f.path + ".tmp-123456", R"({"openai":"sk-half)");
    EXPECT_EQ(f.secrets.get("openai"), "sk-1");
    EXPECT_FALSE(std::filesystem::exists(f.path + ".tmp-123456"));
}

// A file that is not a key file, or cannot be read, fails every call and is never overwritten: one
// set would otherwise leave a file holding that key alone.
TEST(FileSecrets, AFileItCannotUseFailsEveryCallAndStaysAsItWas) {
    struct Case {
        const char* name;
        std::function<void(const Fixture&)> make;
        std::function<std::string(const Fixture&)> message;
    };
    const std::vector<Case> cases = {
        {"a JSON array", [](const Fixture& f) { put(f.path, R"(["sk-secret-1"])"); },
         [](const Fixture& f) { return f.path + " is not a key file"; }},
        {"a member that is no string", [](const Fixture& f) { put(f.path, R"({"openai":"sk-1","x":5})"); },
         [](const Fixture& f) { return f.path + " is not a key file"; }},
        {"not JSON, quoting bytes",
         [](const Fixture& f) { put(f.path, "{\"openai\": \"sk-secret-1\" oops"); },
         [](const Fixture& f) { return f.path + " is not a key file"; }},
        {"unreadable",
         [](const Fixture& f) {
             std::filesystem::create_directories(f.path);
             ::chmod(f.secretsDir.c_str(), 0700);
         },
         [](const Fixture& f) { return "cannot read " + f.path + ": Is a directory"; }},
    };
    for (const auto& c : cases) {
        Fixture f;
        c.make(f);
        const std::string before = std::filesystem::is_regular_file(f.path) ? contents(f.path) : "";
        const std::string expected = c.message(f);
        EXPECT_EQ(failure([&] { (void)f.secrets.get("openai"); }), expected) << c.name;
        EXPECT_EQ(failure([&] { f.secrets.set("anthropic", "sk-ant"); }), expected) << c.name;
        EXPECT_EQ(failure([&] { f.secrets.remove("openai"); }), expected) << c.name;
        if (std::filesystem::is_regular_file(f.path)) {
            EXPECT_EQ(contents(f.path), before) << c.name;
        }
    }
}

TEST(FileSecrets, ASymbolicLinkedDirectoryOrFileIsRefused) {
    struct Case {
        const char* name;
        std::function<void(const Fixture&)> make;
        std::string (*message)(const Fixture&);
    };
    const std::vector<Case> cases = {
        {"linked directory",
         [](const Fixture& f) {
             std::filesystem::create_directories(f.dir / "elsewhere");
             ::chmod((f.dir / "elsewhere").c_str(), 0700);
             std::filesystem::create_directory_symlink(f.dir / "elsewhere", f.secretsDir);
         },
         [](const Fixture& f) {
             return f.secretsDir + " is a symbolic link; the keys are kept only in a real directory";
         }},
        {"linked file",
         [](const Fixture& f) {
             put(f.dir / "other.json", R"({"openai":"sk-1"})");
             put(f.path + ".x", "");
             std::filesystem::create_symlink(f.dir / "other.json", f.path);
         },
         [](const Fixture& f) {
             return f.path + " is a symbolic link; the keys are kept only in a real file";
         }},
    };
    for (const auto& c : cases) {
        Fixture f;
        c.make(f);
        EXPECT_EQ(failure([&] { (void)f.secrets.get("openai"); }), c.message(f)) << c.name;
        EXPECT_EQ(failure([&] { f.secrets.set("openai", "sk-2"); }), c.message(f)) << c.name;
    }
    // The file linked to is untouched.
    Fixture f;
    cases[1].make(f);
    (void)failure([&] { f.secrets.set("openai", "sk-2"); });
    EXPECT_EQ(contents(f.dir / "other.json"), R"({"openai":"sk-1"})");
}

} // namespace
} // namespace corvane::server
