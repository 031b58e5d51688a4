/*
 * Tests writing a private file by way of a temporary that is renamed over the target, and the
 * sweep that clears temporaries left behind. Each write goes through failureOf(), which turns an
 * error into its text, and is then judged by the target's bytes and mode and by the directory's
 * list of names. That list is what reveals a forgotten temporary, since its name is random and
 * cannot be looked up.
 */
#include "CorvaneServer/AI/PrivateFile.hpp"
#include "common/tests/support/FileMode.hpp"
#include "common/tests/support/FileText.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CorvaneServer/Session/tests/SessionTestSupport.hpp"

namespace corvane::server {
namespace {

using testing::TempDir;

using corvane::testing::contents;
using corvane::testing::modeOf;

// The mode is set after creation because the umask could cut it down. The default 0644 differs
// from the 0600 a write must give, so a target that kept its old mode is noticed.
void putWithMode(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
}

// The name this process's writer once used, a leftover of an earlier process with our id.
std::string temporaryOf(const std::string& path) {
    return path + ".tmp-" + std::to_string(::getpid());
}

std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> failureOf(const std::string& data, const std::string& path) {
    try {
        writePrivateFile(data, path);
    } catch (const PrivateFileError& error) {
        // Checked on each failure that passes through here: what() and message() must carry the
        // same text.
        EXPECT_STREQ(error.what(), error.message().c_str());
        return error.message();
    }
    return std::nullopt;
}

TEST(PrivateFile, WritesReplaceTheTargetWholeWithModeSixHundred) {
    struct Case {
        const char* name;
        // Without a value the target does not exist before the write, and its name is added to the
        // expected list.
        std::optional<std::string> oldTarget;    // present before the write, mode 0644
        std::optional<std::string> oldTemporary; // a leftover of an earlier process with our id, 0644
        std::string data;
        bool plantedLink = false; // a symlink at the leftover's name, to a file of someone else's
    };
    const std::vector<Case> cases = {
        {"new file", std::nullopt, std::nullopt, "{\"a\": 1}\n"},
        {"empty data", std::nullopt, std::nullopt, ""},
        {"over an older file", std::string("old and longer content\n"), std::nullopt, "new"},
        // Neither reused nor followed: the temporary's name is drawn afresh; its owner's sweep removes it.
        {"beside a leftover temporary", std::nullopt, std::string(4096, 'x'), "short"},
        {"beside a planted symlink", std::nullopt, std::nullopt, "private bytes", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string target = dir / "conversation.json";
        if (c.oldTarget)
            putWithMode(target, *c.oldTarget);
        if (c.oldTemporary)
            putWithMode(temporaryOf(target), *c.oldTemporary);
        const std::string victim = dir / "someone-else's";
        if (c.plantedLink) {
            putWithMode(victim, "theirs");
            ASSERT_EQ(::symlink(victim.c_str(), temporaryOf(target).c_str()), 0);
        }
        // Taken after the leftovers are planted, so they belong to the expected result: a write
        // may add the target's name and nothing else.
        const std::vector<std::string> before = namesIn(dir.path());

        EXPECT_EQ(failureOf(c.data, target), std::nullopt);
        EXPECT_EQ(contents(target), c.data);
        EXPECT_EQ(modeOf(target), 0600u);
        std::vector<std::string> expected = before;
        if (!c.oldTarget)
            expected.push_back("conversation.json");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(namesIn(dir.path()), expected) << "a temporary of this write stayed";
        if (c.oldTemporary) {
            // All 4096 bytes must still be there; a write that reused this name would have left
            // "short" in it or renamed it away.
            EXPECT_EQ(contents(temporaryOf(target)), *c.oldTemporary);
        }
        if (c.plantedLink) {
            // Opening the planted link for writing would have changed the file behind it.
            EXPECT_EQ(contents(victim), "theirs");
        }
    }
}

TEST(PrivateFile, FailuresNameTheFileAndLeaveNoTemporary) {
    TempDir dir;
    {
        SCOPED_TRACE("directory missing: fails at the open, creates nothing");
        const std::string target = dir / "absent/ai.json";
        // If the write wrongly succeeded, the empty text fails the two checks that follow.
        const auto failure = failureOf("data", target).value_or("");
        // The end of the temporary's name is random, so the message is checked from both sides of
        // it.
        EXPECT_TRUE(failure.starts_with("cannot write " + target + ".tmp-")) << failure;
        EXPECT_TRUE(failure.ends_with(": No such file or directory")) << failure;
        EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
    }
    {
        SCOPED_TRACE("target is a directory: fails at the rename");
        const std::string target = dir / "usage.jsonl";
        std::filesystem::create_directory(target);
        // A file cannot be renamed over a directory. The temporary is already written at that
        // point, so this failure path has to remove it.
        EXPECT_EQ(failureOf("data", target), "cannot replace " + target + ": Is a directory");
        EXPECT_TRUE(std::filesystem::is_directory(target));
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"usage.jsonl"}) << "the temporary stayed";
    }
}

TEST(PrivateFile, SweepRemovesOnlyTheTemporariesOfThatFile) {
    TempDir dir;
    std::filesystem::create_directory(dir / "a");
    // Two names must go, b.json.tmp-1 and b.json.tmp-x, as the part after "tmp-" need not be a
    // number. The others stay: the file itself, another file's temporary, and b.jsonx, which
    // merely begins with the same letters.
    for (const char* name : {"b.json", "b.json.tmp-1", "b.json.tmp-x", "c.json.tmp-1", "b.jsonx"})
        putWithMode(dir / (std::string("a/") + name), "x");

    sweepPrivateFileTemporaries(dir / "a/b.json");

    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "a"))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"b.json", "b.jsonx", "c.json.tmp-1"}));

    // A directory that does not exist, or a bare name in the working directory: nothing happens.
    sweepPrivateFileTemporaries(dir / "missing/b.json");
    sweepPrivateFileTemporaries("corvane-no-such-file.json");
}

} // namespace
} // namespace corvane::server
