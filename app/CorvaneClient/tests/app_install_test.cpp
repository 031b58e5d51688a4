/*
 * Checks how the app decides whether it can link its bundled corv command into a bin directory,
 * what it would run to do so, when its updater may start, and what build text it shows. The link
 * tests work on real files: each case arranges a fresh temporary tree, then asks for a status or a
 * refusal and compares it with the expected one. Nothing is run with raised rights, because the
 * install command is only compared as a list of arguments. The updater and build text tests pass
 * in paths, keys, environment and stamps as plain values.
 */
#include "CorvaneClient/Link/CommandLineTool.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using corvane::app::AppUpdates;
using corvane::app::BuildInfo;
using corvane::app::CommandLineTool;
using ToolStatus = CommandLineTool::Status;
namespace fs = std::filesystem;

// One case's directories, deleted with it. Only source exists as a file: other/bin/corv is never
// created, so a link to it dangles and must still be judged by the directories around it. dir
// comes first because the path members below are built from it.
struct Tree {
    corvane::testing::TempDir dir;
    std::string source = dir.path() + "/ours/bin/corv";
    std::string other = dir.path() + "/other/bin/corv";
    std::string destination = dir.path() + "/usr-local-bin/corv";

    Tree() {
        fs::create_directories(dir.path() + "/ours/bin");
        fs::create_directories(dir.path() + "/other/bin");
        // share/corvane is all that sets other apart from bare: both have a bin directory without
        // a corv in it, yet a link into other is replaceable and one into bare is a conflict.
        fs::create_directories(dir.path() + "/other/share/corvane");
        fs::create_directories(dir.path() + "/bare/bin");
        fs::create_directories(dir.path() + "/usr-local-bin");
        // The unnamed stream is closed at the end of the statement, so the file is complete before
        // chmod adds the execute bits that preflight looks for.
        std::ofstream(source) << "#!/bin/sh\n";
        ::chmod(source.c_str(), 0755);
    }
};

TEST(CommandLineToolTest, StatusOfWhatIsAtTheDestination) {
    struct Case {
        const char* name;
        std::function<void(Tree&)> arrange;
        ToolStatus expected;
    };
    const std::vector<Case> cases = {
        {"nothing there", [](Tree&) {}, ToolStatus::missing},
        {"linked to us", [](Tree& t) { fs::create_symlink(t.source, t.destination); }, ToolStatus::installed},
        {"a dangling link to our path is compared, not followed",
         [](Tree& t) {
             fs::create_symlink(t.source, t.destination);
             fs::remove(t.source);
             // A stream creates files without execute bits, and the status is still installed:
             // only the link's target path counts here, while preflight refuses such a file with
             // code 72.
             std::ofstream(t.source) << "x";
         },
         ToolStatus::installed},
        {"another install tree", [](Tree& t) { fs::create_symlink(t.other, t.destination); },
         ToolStatus::replaceable},
        {"a bin/corv outside an install tree",
         [](Tree& t) { fs::create_symlink(t.dir.path() + "/bare/bin/corv", t.destination); },
         ToolStatus::conflict},
        {"a dangling link elsewhere", [](Tree& t) { fs::create_symlink("/nowhere/corv", t.destination); },
         ToolStatus::conflict},
        {"a regular file", [](Tree& t) { std::ofstream(t.destination) << "x"; }, ToolStatus::conflict},
        {"a directory", [](Tree& t) { fs::create_directory(t.destination); }, ToolStatus::conflict},
        {"no corv beside the app",
         [](Tree& t) {
             // The link text matches our path exactly, so this would be installed if the link were
             // looked at first. A missing source has to win over whatever is at the destination.
             fs::remove(t.source);
             fs::create_symlink(t.source, t.destination);
         },
         ToolStatus::unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own tree, as create_symlink throws if an earlier case left something
        // at the destination.
        Tree t;
        c.arrange(t);
        EXPECT_EQ(CommandLineTool::status(t.source, t.destination), c.expected);
    }
}

TEST(CommandLineToolTest, Preflight) {
    struct Case {
        const char* name;
        std::function<void(Tree&)> arrange;
        std::optional<int> expectedCode;
        std::string expectedMessage;
    };
    // Code 72 is a problem with the source and 73 one with the destination. The messages name
    // /usr/local/bin/corv although the destination passed in is under the temporary directory, so
    // that text is fixed and not built from the argument.
    const std::vector<Case> cases = {
        {"free", [](Tree&) {}, std::nullopt, ""},
        {"relinks another install tree", [](Tree& t) { fs::create_symlink(t.other, t.destination); },
         std::nullopt, ""},
        {"not executable", [](Tree& t) { ::chmod(t.source.c_str(), 0644); }, 72,
         "the bundled corv command is not executable"},
        {"another link", [](Tree& t) { fs::create_symlink("/nowhere/corv", t.destination); }, 73,
         "another symlink already uses /usr/local/bin/corv"},
        {"another file", [](Tree& t) { std::ofstream(t.destination) << "x"; }, 73,
         "another file already uses /usr/local/bin/corv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        c.arrange(t);
        const auto refusal = CommandLineTool::preflight(t.source, t.destination);
        // No refusal becomes nullopt and an empty message, so permitted and refused cases go
        // through the same two comparisons.
        EXPECT_EQ(refusal ? std::optional<int>(refusal->code) : std::nullopt, c.expectedCode);
        EXPECT_EQ(refusal ? refusal->message : "", c.expectedMessage);
    }
}

TEST(CommandLineToolTest, OnlyARootOwnedSourceIsOffered) {
    Tree t;
    const auto mine = CommandLineTool::unsafeSource(t.source);
    // Stops the test here on an empty result, since the next line dereferences it. A value is the
    // reason for turning the path down, and nullopt means no objection.
    ASSERT_TRUE(mine.has_value());
    EXPECT_NE(mine->find(t.source), std::string::npos) << *mine;
    if (::geteuid() != 0) {
        // /usr/bin/env and every directory above it are root's and closed to others on Debian.
        EXPECT_EQ(CommandLineTool::unsafeSource("/usr/bin/env"), std::nullopt);
    }
    // A path that can't be examined gives a reason too, not nullopt.
    EXPECT_TRUE(CommandLineTool::unsafeSource(t.dir.path() + "/missing").has_value());
}

TEST(CommandLineToolTest, TheLinkIsOneArgumentVector) {
    // The space and the apostrophe would break a path pasted into shell text. Here the path is an
    // argument of its own after the script: sh -c takes corv-link as $0, the source as $1 and the
    // destination as $2.
    const std::string odd = "/opt/it's here/bin/corv";
    EXPECT_EQ(CommandLineTool::installCommand(odd, CommandLineTool::destinationPath),
              (std::vector<std::string>{"pkexec", "/bin/sh", "-c", CommandLineTool::linkScript, "corv-link", odd,
                                        "/usr/local/bin/corv"}));
    // Passing false drops pkexec and leaves the rest of the vector in the same order, for a
    // destination the user can write to.
    EXPECT_EQ(CommandLineTool::installCommand(odd, "/home/u/.local/bin/corv", false),
              (std::vector<std::string>{"/bin/sh", "-c", CommandLineTool::linkScript, "corv-link", odd,
                                        "/home/u/.local/bin/corv"}));
    EXPECT_EQ(std::string(CommandLineTool::linkScript).find("/opt"), std::string::npos);
    EXPECT_EQ(CommandLineTool::sourcePath("/opt/corvane/bin"), "/opt/corvane/bin/corv");
    // pkexec exits with 126 when the user closes the password dialog and with 127 when
    // authorisation fails, so the two need different answers. An ordinary failure such as 1 must
    // not pass for a dismissal.
    EXPECT_TRUE(CommandLineTool::userDismissed(126));
    EXPECT_FALSE(CommandLineTool::userDismissed(127));
    EXPECT_TRUE(CommandLineTool::notPermitted(127));
    EXPECT_FALSE(CommandLineTool::userDismissed(1));
}

TEST(AppUpdatesTest, ShouldStart) {
    corvane::testing::TempDir dir;
    const std::string install = dir.path() + "/prefix";
    const std::string stage = dir.path() + "/build/stage";
    // Both prefixes get the same directories, so the stage case below can be told from the install
    // only by its path.
    for (const auto& p : {install, stage}) {
        fs::create_directories(p + "/bin");
        fs::create_directories(p + "/share/corvane");
    }
    fs::create_directories(dir.path() + "/plain/bin");
    struct Case {
        const char* name;
        std::string exeDir;
        std::optional<std::string> key;
        std::map<std::string, std::string> env;
        bool expected;
    };
    // Every case expected to be false differs from the first in one respect, so a failure points
    // at one condition. The trailing slash matters because std::filesystem gives prefix/bin, not
    // prefix, as the parent of prefix/bin/. An empty key counts as no key, and an empty
    // CORVANE_APP_STAGE as not set.
    const std::vector<Case> cases = {
        {"install tree with a key", install + "/bin", "KEY", {}, true},
        {"install tree, trailing slash", install + "/bin/", "KEY", {}, true},
        {"no key, as on Linux today", install + "/bin", std::nullopt, {}, false},
        {"an empty key", install + "/bin", "", {}, false},
        {"a build's stage", stage + "/bin", "KEY", {}, false},
        {"not an install tree", dir.path() + "/plain/bin", "KEY", {}, false},
        {"pointed at another daemon", install + "/bin", "KEY", {{"CORVANE_SOCKET", "/tmp/s"}}, false},
        {"screenshot staging", install + "/bin", "KEY", {{"CORVANE_APP_STAGE", "/tmp/st"}}, false},
        {"empty staging does not stop it", install + "/bin", "KEY", {{"CORVANE_APP_STAGE", ""}}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppUpdates::shouldStart(c.exeDir, c.key, c.env), c.expected) << c.name;
    }
}

TEST(BuildInfoTest, AboutLine) {
    struct Case {
        const char* stamp;
        std::optional<std::string> expected;
    };
    // The build is all that follows the first plus sign, so 0.2.0+45+7 gives 45+7. No plus,
    // nothing after it, or the literal __BUILD__ gives no line at all.
    const std::vector<Case> cases = {
        {"0.2.0+c82e354-dirty", "Build c82e354-dirty"},
        {"0.2.0", std::nullopt},
        {"0.2.0+", std::nullopt},
        {"0.2.0+__BUILD__", std::nullopt},
        {"0.2.0+45+7", "Build 45+7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildInfo::aboutLine(c.stamp), c.expected) << c.stamp;
    }
}

} // namespace
