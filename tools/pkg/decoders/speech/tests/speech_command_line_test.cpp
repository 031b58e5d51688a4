/*
 * Checks parseCommandLine through tables of argument lists, one for those that parse and one for
 * those that end in the usage status. Both go through parse, which hands the parser a real file as
 * its error descriptor and returns the options or the status along with what was written there.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include "TempDir.hpp"
#include "pkg/decoders/speech/CommandLine.hpp"
#include "pkg/decoders/speech/Engine.hpp"

namespace corvane::tools::speech {
namespace {

// `options` is set only on success; otherwise `status` holds the exit status.
struct Parsed {
    std::optional<Options> options;
    int status = 0;
    std::string err;
};

Parsed parse(const std::vector<std::string>& args) {
    testing::TempDir dir("corv-speech-flags");
    const auto path = dir.path() + "/err";
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
    const auto result = parseCommandLine(args, fd);
    ::close(fd);
    Parsed p;
    // A stream of its own starts at the beginning of the file, whatever offset the writes left
    // `fd` at.
    std::ifstream in(path);
    p.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (const auto* o = std::get_if<Options>(&result)) {
        p.options = *o;
    } else {
        p.status = std::get<int>(result);
    }
    return p;
}

TEST(SpeechCommandLine, FlagFormsThatParse) {
    struct Case {
        std::vector<std::string> args;
        std::string engine;
        std::string language;
        bool manifest;
    };
    // A flag left out shows its default, "openai" or "en". "-language=" sets an empty language,
    // which is not the same as leaving the flag out, and "--" ends the flags without being an
    // argument itself.
    const std::vector<Case> cases = {
        {{}, "openai", "en", false},
        {{"-engine=scripted"}, "scripted", "en", false},
        {{"--engine", "scripted"}, "scripted", "en", false},
        {{"--engine=scripted", "-language="}, "scripted", "", false},
        {{"-language", "-de-"}, "openai", "-de-", false}, // a value may begin with a dash
        {{"-manifest"}, "openai", "en", true},
        {{"-manifest=true"}, "openai", "en", true},
        {{"--manifest=0", "--", }, "openai", "en", false},
        // with -manifest the stray argument and the engine go unchecked
        {{"-engine", "x", "-manifest=T", "stray"}, "x", "en", true},
    };
    for (const auto& c : cases) {
        const auto p = parse(c.args);
        // ASSERT, as the lines below read through `options`; a failed row ends the test here.
        ASSERT_TRUE(p.options.has_value()) << ::testing::PrintToString(c.args) << p.err;
        EXPECT_EQ(p.options->engine, c.engine);
        EXPECT_EQ(p.options->language, c.language);
        EXPECT_EQ(p.options->printManifest, c.manifest);
        EXPECT_EQ(p.err, "");
    }
}

// Every usage error exits 2 with "corvdec-speech: <why>" last; a bad flag and a help request
// print the usage first.
TEST(SpeechCommandLine, UsageErrorsExitTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string last;
        bool usage;
    };
    // After "--" the text "-engine" is a plain argument, so it is stray rather than a flag lacking
    // its value. "-language" takes "de", and only "yes" is left over.
    const std::vector<Case> cases = {
        {{"-engine", "x"}, "no engine x; the engines are: openai, scripted", false},
        {{"stray"}, "unexpected argument \"stray\"", false},
        {{"--", "-engine"}, "unexpected argument \"-engine\"", false},
        {{"-bogus"}, "flag provided but not defined: -bogus", true},
        {{"-engine"}, "flag needs an argument: -engine", true},
        {{"-language", "de", "yes"}, "unexpected argument \"yes\"", false},
        {{"-manifest=false", "yes"}, "unexpected argument \"yes\"", false}, // a boolean takes no separate value
        {{"-manifest=yes"}, "invalid boolean value \"yes\" for -manifest: parse error", true},
        {{"---engine=x"}, "bad flag syntax: ---engine=x", true},
        {{"-=x"}, "bad flag syntax: -=x", true},
        {{"-h"}, "flag: help requested", true},
        {{"--help"}, "flag: help requested", true},
    };
    for (const auto& c : cases) {
        const auto p = parse(c.args);
        const auto what = ::testing::PrintToString(c.args);
        EXPECT_FALSE(p.options.has_value()) << what;
        EXPECT_EQ(p.status, kExitUsage) << what;
        // Only the end is compared, since the usage may stand before it.
        EXPECT_TRUE(p.err.ends_with("corvdec-speech: " + c.last + "\n")) << what << p.err;
        // Compared both ways: the errors marked false must not print the usage.
        EXPECT_EQ(p.err.find("Usage: corvdec-speech") != std::string::npos, c.usage) << what;
    }
    const auto help = parse({"-help"}).err;
    // The help is matched in pieces. The flag entries include their exact spacing, two spaces
    // before the flag and four with a tab before its description, so a change of layout fails here
    // too.
    EXPECT_NE(help.find("docs/reference/writing-a-decoder.md"), std::string::npos);
    EXPECT_NE(help.find("exits 77"), std::string::npos);
    EXPECT_NE(help.find("  -engine string\n    \tthe speech engine: openai, or scripted for tests (default \"openai\")\n"),
              std::string::npos);
    EXPECT_NE(help.find("  -manifest\n    \tprint the manifest as proto3 JSON and exit\n"), std::string::npos);
}

} // namespace
} // namespace corvane::tools::speech
