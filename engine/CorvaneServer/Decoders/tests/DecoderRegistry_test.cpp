/*
 * Runs DecoderRegistry against real files: a test lays out decoder directories below a fresh
 * temporary root, builds a registry over some of them, then checks what scan() and find() return
 * and what is logged. The registry's first argument lists the roots to search, in order of
 * precedence; the second lists directories in which a bare executable name may be found.
 * Permissions matter to the outcome, so the fixture's helpers set them explicitly and a test
 * loosens them afterwards. A log capture has to exist before the scan whose messages it counts.
 */
#include "CorvaneServer/Decoders/DecoderRegistry.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineCore/Logging.hpp"

namespace corvane::server {
namespace {

namespace fs = std::filesystem;

// A scratch tree of decoder directories, each private to the user as the registry requires.
class DecoderTree : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen suffix over the X's in place, so the pattern must be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/corvane-registry-XXXXXX";
        root_ = ::mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(root_); }

    // <root>/<dir>/manifest.json naming `executable`, and the directory made 0700.
    std::string decoder(const std::string& dir, const std::string& name, const std::string& executable,
                        const std::string& extra = "") {
        const fs::path path = root_ / dir;
        // Parents made on the way keep the mode the umask gives them; the chmod below tightens the
        // last directory alone.
        fs::create_directories(path);
        ::chmod(path.c_str(), 0700);
        // The temporary stream is flushed and closed at the end of this statement, before the
        // chmod. `extra` goes in raw after the executable, so it must start with a comma, as in
        // `,"aliases":["packet"]`. Nothing is escaped, so the arguments must not contain quotes or
        // backslashes.
        std::ofstream(path / "manifest.json")
            << R"({"name":")" << name << R"(","executable":")" << executable << '"' << extra << "}";
        ::chmod((path / "manifest.json").c_str(), 0600);
        return path.string();
    }
    // The mode is applied with chmod after writing, so the umask cannot weaken a case such as
    // 0777.
    std::string program(const std::string& relative, mode_t mode = 0700) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\nexit 0\n";
        ::chmod(path.c_str(), mode);
        return path.string();
    }
    std::string path(const std::string& relative) const { return (root_ / relative).string(); }
    // Gives name@directory, for example "same@a", so that a test can tell which of two decoders
    // with one name was kept.
    static std::vector<std::string> names(const std::vector<DecoderRegistry::Installed>& found) {
        std::vector<std::string> out;
        for (const auto& installed : found)
            out.push_back(installed.manifest.name() + "@" +
                          fs::path(installed.directory).filename().string());
        return out;
    }

    fs::path root_;
};

// Precedence follows the order of the roots, then the sorted order of subdirectories: late/a beats
// late/b although b was created first. The root "missing" does not exist and adds nothing to the
// result.
TEST_F(DecoderTree, FirstDecoderMetWinsAndEachShadowIsLoggedOnce) {
    decoder("early/aprs", "aprs", "/bin/sh");
    decoder("late/aprs", "aprs", "/bin/sh");
    decoder("late/b", "same", "/bin/sh");
    decoder("late/a", "same", "/bin/sh");
    // A root that is itself a decoder directory comes before its subdirectories.
    decoder("own", "ais", "/bin/sh");
    decoder("own/sub", "ais", "/bin/sh");
    const DecoderRegistry registry({path("early"), path("late"), path("own"), path("missing")}, {});
    engine::ScopedLogCapture log(spdlog::level::debug);
    EXPECT_EQ(names(registry.scan()), (std::vector<std::string>{"aprs@aprs", "same@a", "ais@own"}));
    // The three are late/aprs, late/b and own/sub.
    EXPECT_EQ(log.count("is shadowed by an earlier one"), 3u);
    EXPECT_EQ(log.count("decoder aprs in " + path("late/aprs") + " is shadowed"), 1u);
    // Later scans and copies of the registry meet the same shadows without a word.
    const DecoderRegistry copy = registry;
    copy.scan();
    registry.scan();
    EXPECT_EQ(log.count("is shadowed by an earlier one"), 3u);
    EXPECT_EQ(registry.find("same")->directory, path("late/a"));
}

// The second visit to the same directory counts as a shadow of the first, hence one result and one
// message.
TEST_F(DecoderTree, SameRootTwiceListsEachDecoderOnce) {
    decoder("dec/aprs", "aprs", "/bin/sh");
    const DecoderRegistry registry({path("dec"), path("dec")}, {});
    engine::ScopedLogCapture log(spdlog::level::debug);
    EXPECT_EQ(names(registry.scan()), (std::vector<std::string>{"aprs@aprs"}));
    EXPECT_EQ(log.count("is shadowed"), 1u);
}

TEST_F(DecoderTree, FindTakesTheExactNameOnly) {
    decoder("dec/aprs", "aprs", "/bin/sh", R"(,"aliases":["packet"])");
    const DecoderRegistry registry({path("dec")}, {});
    EXPECT_TRUE(registry.find("aprs").has_value());
    EXPECT_FALSE(registry.find("packet").has_value());
    EXPECT_FALSE(registry.find("APRS").has_value());
    // With no roots to search, a scan gives an empty list and not an error.
    EXPECT_TRUE(DecoderRegistry({}, {}).scan().empty());
}

TEST_F(DecoderTree, ExecutablesResolveAsTheManifestSays) {
    // The programs are created before the table below is built, because fs::canonical throws on a
    // path that does not exist.
    const std::string own = program("dec/local/run.sh");
    program("dec/nested/bin/run.sh");
    const std::string beside = program("daemon/bin/tool");
    const std::string outside = program("elsewhere/run.sh");
    program("daemon/libexec/corvane/shared/prog");
    program("noexec.sh", 0600);
    struct Case {
        std::string dir, executable;
        // nullopt means that find() must not return the decoder at all.
        std::optional<std::string> resolved;
        bool own = false; // a program of its own, which alone may be handed a key
    };
    // A bare name may come from the decoder's directory, the daemon's or the system's, while a
    // relative path with a slash must stay inside the decoder's own. "escape" leads from
    // dec/escape to elsewhere/run.sh, which exists and is executable, so it is refused for leaving
    // the directory. "pointing" does resolve, but an absolute path into another decoder's
    // directory does not make the program its own. Expected paths are canonical since /bin/sh may
    // itself be a link.
    const std::vector<Case> cases = {
        {"local", "run.sh", fs::canonical(own).string(), true},
        {"nested", "bin/run.sh", fs::canonical(path("dec/nested/bin/run.sh")).string(), true},
        {"beside", "tool", fs::canonical(beside).string()},
        {"onpath", "sh", fs::canonical("/bin/sh").string()},
        {"absolute", outside, fs::canonical(outside).string()},
        {"pointing", path("dec/local/run.sh"), fs::canonical(own).string(), false},
        {"noexec", path("noexec.sh"), std::nullopt},
        {"escape", "../../elsewhere/run.sh", std::nullopt},
        {"slashpath", "bin/sh", std::nullopt},
        {"empty", "", std::nullopt},
    };
    // The directory name doubles as the manifest name, which lets the loops below look a case up
    // by c.dir.
    for (const Case& c : cases)
        decoder("dec/" + c.dir, c.dir, c.executable);
    // A staged decoder may link to a program in the install tree.
    decoder("dec/staged", "staged", "prog");
    // The link's target lies outside dec/staged, yet the program counts as the decoder's own
    // because the link sits in its directory. The path reported is the target's, not the link's.
    fs::create_symlink(path("daemon/libexec/corvane/shared/prog"), path("dec/staged/prog"));
    const DecoderRegistry registry({path("dec")}, {path("daemon/bin")});
    engine::ScopedLogCapture log(spdlog::level::warn);
    for (const Case& c : cases) {
        const auto found = registry.find(c.dir);
        EXPECT_EQ(found ? std::optional(found->executablePath) : std::nullopt, c.resolved) << c.dir;
        if (found)
            EXPECT_EQ(found->ownProgram, c.own) << c.dir;
    }
    // One scan, one warning for each decoder left out.
    log.clear();
    // The lookups above may have logged the same warnings, so the counts below hold for a single
    // scan only after the clear.
    registry.scan();
    for (const Case& c : cases) {
        if (!c.resolved)
            EXPECT_EQ(log.count(path("dec/" + c.dir) + "/manifest.json: " + c.dir +
                                " names no executable this daemon can find; skipping"),
                      1u)
                << c.dir;
    }
    // Stops the test here if the lookup fails, since the next lines dereference the result.
    ASSERT_TRUE(registry.find("staged"));
    EXPECT_EQ(registry.find("staged")->executablePath,
              fs::canonical(path("daemon/libexec/corvane/shared/prog")).string());
    EXPECT_TRUE(registry.find("staged")->ownProgram);
}

TEST_F(DecoderTree, BrokenManifestsAreSkippedWithAWarningAtEveryScan) {
    decoder("dec/good", "good", "/bin/sh", R"(,"future":{"deep":[1,2]})");
    // Written by hand because decoder() closes its JSON. The modes are still the private ones, so
    // that the parse error is the reason for skipping.
    fs::create_directories(path("dec/bad"));
    ::chmod(path("dec/bad").c_str(), 0700);
    std::ofstream(path("dec/bad/manifest.json")) << R"({"name": 5)";
    ::chmod(path("dec/bad/manifest.json").c_str(), 0600);
    decoder("dec/noname", "", "/bin/sh");
    // A directory without a manifest is no decoder and draws no warning.
    fs::create_directories(path("dec/empty"));
    const DecoderRegistry registry({path("dec")}, {});
    engine::ScopedLogCapture log(spdlog::level::warn);
    EXPECT_EQ(names(registry.scan()), (std::vector<std::string>{"good@good"}));
    registry.scan();
    EXPECT_EQ(log.count(path("dec/bad/manifest.json") + ": manifest does not parse ("), 2u);
    EXPECT_EQ(log.count(path("dec/noname/manifest.json") + ": manifest has no name; skipping"), 2u);
    // Two broken manifests over two scans make four lines, which also shows that the unknown
    // "future" key and the empty directory were passed over silently.
    EXPECT_EQ(log.lines().size(), 4u);
}

// Loosens one thing per decoder: the directory, the manifest, then the program. The other two stay
// private, so each refusal has a single cause.
TEST_F(DecoderTree, WhatOthersCanWriteIsNotRun) {
    const std::string shared = decoder("dec/shared", "shared", "/bin/sh");
    ::chmod(shared.c_str(), 0777);
    decoder("dec/manifest", "manifest", "/bin/sh");
    ::chmod(path("dec/manifest/manifest.json").c_str(), 0666);
    const std::string writable = program("dec/program/run.sh", 0777);
    // Comes after program(), which made the directory with the umask's mode; this call sets it to
    // 0700 and leaves run.sh as the one writable item.
    decoder("dec/program", "program", "run.sh");
    const DecoderRegistry registry({path("dec")}, {});
    engine::ScopedLogCapture log(spdlog::level::warn);
    EXPECT_TRUE(registry.scan().empty());
    // Files made by the test belong to its effective user, which is the owner the warning prints.
    const auto uid = std::to_string(::geteuid());
    EXPECT_EQ(log.count(path("dec/shared/manifest.json") + ": " + shared +
                        " is not private to this user (owner " + uid + ", mode 0777); skipping"),
              1u);
    // The path appears twice: first as the manifest being skipped, then as the item whose mode is
    // at fault.
    EXPECT_EQ(log.count(path("dec/manifest/manifest.json") + ": " + path("dec/manifest/manifest.json") +
                        " is not private to this user (owner " + uid + ", mode 0666); skipping"),
              1u);
    EXPECT_EQ(log.count(fs::canonical(writable).string() + " is not private to this user"), 1u);
}

// find() has to look at the disk anew at each call: one registry object sees the decoder appear
// and then vanish.
TEST_F(DecoderTree, DecoderCopiedInIsFoundByTheNextLookup) {
    fs::create_directories(path("dec"));
    const DecoderRegistry registry({path("dec")}, {});
    EXPECT_FALSE(registry.find("late"));
    decoder("dec/late", "late", "/bin/sh");
    EXPECT_TRUE(registry.find("late"));
    fs::remove_all(path("dec/late"));
    EXPECT_FALSE(registry.find("late"));
}

} // namespace
} // namespace corvane::server
