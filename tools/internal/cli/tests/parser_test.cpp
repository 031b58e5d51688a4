/*
 * Runs parseCommandLine over a small command tree and checks which command is chosen, what is left
 * as positional arguments and which flag targets are written. Parsing writes through the pointers
 * the flags hold, so a new Tree is built for each command line. Mistakes must come back as an
 * ExitError inside the returned error.
 */
#include "internal/cli/Errors.hpp"
#include "internal/cli/Parser.hpp"

#include <gtest/gtest.h>

namespace corvane::tools::cli {
namespace {

// The flags hold the addresses of channel and json, so a Tree must stay where it was built. root
// owns the commands that set, help and stub point at.
struct Tree {
    Command root;
    Command* set = nullptr;
    Command* help = nullptr;
    Command* stub = nullptr;
    std::string channel;
    bool json = false;

    Tree() {
        root.Use = "corv";
        Flag j;
        j.name = "json";
        j.boolTarget = &json;
        root.AddPersistentFlag(j);
        auto s = std::make_unique<Command>();
        s->Use = "set [parameter value]";
        Flag ch;
        ch.name = "channel";
        ch.valueType = "string";
        ch.textTarget = &channel;
        s->AddFlag(ch);
        set = &root.AddCommand(std::move(s));
        auto h = std::make_unique<Command>();
        h->Use = "help";
        help = &root.AddCommand(std::move(h));
        auto p = std::make_unique<Command>();
        p->Use = "stub";
        p->DisableFlagParsing = true;
        stub = &root.AddCommand(std::move(p));
    }
};

// -45 has the shape of a short flag yet must land in args, and --channel must take -3 as its
// value.
TEST(Parser, NegativeNumbersArePositionals) {
    Tree t;
    auto a = parseCommandLine(t.root, {"set", "squelch", "-45"});
    ASSERT_TRUE(a.ok()) << a.error().message();
    EXPECT_EQ(a->command, t.set);
    EXPECT_EQ(a->args, (std::vector<std::string>{"squelch", "-45"}));

    Tree u;
    auto b = parseCommandLine(u.root, {"set", "--channel", "-3", "squelch", "-45"});
    ASSERT_TRUE(b.ok()) << b.error().message();
    EXPECT_EQ(u.channel, "-3");
    EXPECT_EQ(b->args, (std::vector<std::string>{"squelch", "-45"}));
}

// Once help is matched, set is its argument and not a second command.
TEST(Parser, OneCommandPerRun) {
    Tree t;
    auto a = parseCommandLine(t.root, {"help", "set"});
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a->command, t.help);
    EXPECT_EQ(a->args, std::vector<std::string>{"set"});
}

TEST(Parser, PersistentFlagsEverywhereAndHelp) {
    Tree t;
    auto a = parseCommandLine(t.root, {"set", "x", "--json"});
    ASSERT_TRUE(a.ok());
    EXPECT_TRUE(t.json);
    EXPECT_FALSE(a->help);
    Tree u;
    auto b = parseCommandLine(u.root, {"set", "-h"});
    ASSERT_TRUE(b.ok());
    EXPECT_TRUE(b->help);
    EXPECT_EQ(b->command, u.set);
}

// In order: an unknown long flag, a missing value, a flag only set declares given at the root, and
// an unknown short flag.
TEST(Parser, FlagMistakesAreUsageErrors) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"set", "--nosuch"}, {"set", "--channel"}, {"--channel", "1"}, {"-x"}}) {
        Tree t;
        auto r = parseCommandLine(t.root, args);
        ASSERT_FALSE(r.ok()) << args[0];
        const ExitError* x = r.error().find<ExitError>();
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->code, kExitUsage);
        EXPECT_FALSE(x->message.empty());
    }
}

// Even the persistent --json stays in args here, and its target is left false.
TEST(Parser, FlagParsingOffPassesEverything) {
    Tree t;
    auto r = parseCommandLine(t.root, {"stub", "--json", "-45", "x"});
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->command, t.stub);
    EXPECT_EQ(r->args, (std::vector<std::string>{"--json", "-45", "x"}));
    EXPECT_FALSE(t.json);
}

} // namespace
} // namespace corvane::tools::cli
