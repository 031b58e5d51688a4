#include "CorvaneClient/Link/Resources.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace corvane::app {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "[]";
}

// An install tree (bin/, share/corvane/), two data directories and a build tree with its stage,
// so each candidate can be made present or absent.
struct Trees {
    corvane::testing::TempDir dir{"corv-resources"};
    fs::path root{dir.path()};
    fs::path program = root / "install/bin/Corvane";
    fs::path built = root / "build/app/Corvane";
    Resources::BuildTree build{(root / "build").string(), (root / "build/stage").string()};
    Environment env{{"XDG_DATA_DIRS", (root / "data1").string() + ":relative:" + (root / "data2").string()}};

    Trees() {
        touch(program);
        touch(built);
    }
    std::optional<std::string> lookup(const fs::path& exe) const {
        return Resources::find("bands.json", Resources::searchDirectories(env, exe.string(), build));
    }
};

TEST(ResourcesTest, FirstPresentCandidateWins) {
    Trees t;
    EXPECT_EQ(t.lookup(t.program), std::nullopt);

    touch(t.root / "build/stage/share/corvane/bands.json");
    // The stage serves only programs inside the build tree.
    EXPECT_EQ(t.lookup(t.program), std::nullopt);
    ASSERT_TRUE(t.lookup(t.built));
    EXPECT_EQ(fs::path(*t.lookup(t.built)), t.root / "build/stage/share/corvane/bands.json");

    touch(t.root / "data2/corvane/bands.json");
    EXPECT_EQ(fs::path(*t.lookup(t.program)), t.root / "data2/corvane/bands.json");
    EXPECT_EQ(fs::path(*t.lookup(t.built)), t.root / "data2/corvane/bands.json");

    touch(t.root / "data1/corvane/bands.json");
    EXPECT_EQ(fs::path(*t.lookup(t.program)), t.root / "data1/corvane/bands.json");

    touch(t.root / "install/share/corvane/bands.json");
    EXPECT_EQ(fs::weakly_canonical(*t.lookup(t.program)), t.root / "install/share/corvane/bands.json");
}

TEST(ResourcesTest, ALinkedProgramSearchesBesideItsTarget) {
    Trees t;
    touch(t.root / "install/share/corvane/bands.json");
    fs::create_directories(t.root / "elsewhere/bin");
    fs::create_symlink(t.program, t.root / "elsewhere/bin/Corvane");
    EXPECT_EQ(fs::weakly_canonical(*t.lookup(t.root / "elsewhere/bin/Corvane")),
              t.root / "install/share/corvane/bands.json");

    // A link into the build tree counts as a program inside it.
    touch(t.root / "build/stage/share/corvane/bands.json");
    fs::create_symlink(t.built, t.root / "elsewhere/bin/Built");
    t.env["XDG_DATA_DIRS"] = "/nonexistent";
    EXPECT_EQ(fs::path(*t.lookup(t.root / "elsewhere/bin/Built")),
              t.root / "build/stage/share/corvane/bands.json");
}

TEST(ResourcesTest, WhatDoesNotCount) {
    Trees t;
    // A directory of the name, a file one level down, a sibling build tree sharing the prefix.
    fs::create_directories(t.root / "data1/corvane/bands.json");
    touch(t.root / "data2/corvane/sub/bands.json");
    touch(t.root / "build2/app/Corvane");
    touch(t.root / "build/stage/share/corvane/bands.json");
    EXPECT_EQ(t.lookup(t.program), std::nullopt);
    EXPECT_EQ(t.lookup(t.root / "build2/app/Corvane"), std::nullopt);
    // A relative data directory is skipped whatever the working directory holds.
    EXPECT_EQ(
        Resources::searchDirectories(t.env, "", t.build),
        (std::vector<std::string>{(t.root / "data1/corvane").string(), (t.root / "data2/corvane").string()}));
    // Unset or empty: the XDG defaults.
    const auto defaults = Resources::searchDirectories({{"XDG_DATA_DIRS", ""}}, "", {});
    EXPECT_EQ(defaults, (std::vector<std::string>{"/usr/local/share/corvane", "/usr/share/corvane"}));
    EXPECT_EQ(Resources::find("bands.json", {}), std::nullopt);
}

} // namespace
} // namespace corvane::app
