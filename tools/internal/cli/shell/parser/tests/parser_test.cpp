/*
 * Runs whole argument lists through parseCommandLine against two small command trees and checks
 * the chosen command, its arguments and the variables that the flags write to. Tree covers
 * persistent flags, help and a command with flag parsing off, while WatchTree covers repeatable
 * flags, flags with a bare form and per-value checks. Parsing stores values in the tree, so each
 * parse gets a new one.
 */
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/FlagShapes.hpp"
#include "internal/cli/shell/parser/Parser.hpp"

#include <gtest/gtest.h>

namespace corvane::tools::cli {
namespace {

// The flags hold the addresses of channel and json, so a Tree has to stay where it was built;
// copying or moving it would leave them pointing at the old object.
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
        // The unique_ptr is moved away here, so the reference that AddCommand returns is what the
        // tests keep for comparing.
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

TEST(Parser, NegativeNumbersArePositionals) {
    Tree t;
    // A dash followed by digits is an argument here, not a group of shorthand flags.
    auto a = parseCommandLine(t.root, {"set", "squelch", "-45"});
    ASSERT_TRUE(a.ok()) << a.error().message();
    EXPECT_EQ(a->command, t.set);
    EXPECT_EQ(a->args, (std::vector<std::string>{"squelch", "-45"}));

    Tree u;
    // Right after a flag that needs a value, the same kind of word becomes that value.
    auto b = parseCommandLine(u.root, {"set", "--channel", "-3", "squelch", "-45"});
    ASSERT_TRUE(b.ok()) << b.error().message();
    EXPECT_EQ(u.channel, "-3");
    EXPECT_EQ(b->args, (std::vector<std::string>{"squelch", "-45"}));
}

TEST(Parser, OneCommandPerRun) {
    Tree t;
    // "set" names a sibling command, yet after "help" it has to remain an argument, because the
    // root accepts one subcommand per line.
    auto a = parseCommandLine(t.root, {"help", "set"});
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a->command, t.help);
    EXPECT_EQ(a->args, std::vector<std::string>{"set"});
}

TEST(Parser, PersistentFlagsEverywhereAndHelp) {
    Tree t;
    // The flag is declared on the root but given after the subcommand and its argument, which
    // works because inherited flags are registered on each command that parses flags.
    auto a = parseCommandLine(t.root, {"set", "x", "--json"});
    ASSERT_TRUE(a.ok());
    EXPECT_TRUE(t.json);
    EXPECT_FALSE(a->help);
    Tree u;
    // Asking for help is a successful parse with the help field set, and the command it was asked
    // for is still reported.
    auto b = parseCommandLine(u.root, {"set", "-h"});
    ASSERT_TRUE(b.ok());
    EXPECT_TRUE(b->help);
    EXPECT_EQ(b->command, u.set);
}

TEST(Parser, FlagMistakesAreUsageErrors) {
    // In order: an unknown long flag, a flag with its value missing, a subcommand's flag given to
    // the root, and an unknown shorthand.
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

TEST(Parser, FlagParsingOffPassesEverything) {
    Tree t;
    // "--json" would be valid on the root, but after "stub" it must come through as text, in its
    // place, and leave the variable untouched.
    auto r = parseCommandLine(t.root, {"stub", "--json", "-45", "x"});
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->command, t.stub);
    EXPECT_EQ(r->args, (std::vector<std::string>{"--json", "-45", "x"}));
    EXPECT_FALSE(t.json);
}

// A command with a repeatable flag, a flag whose value comes only after "=", and a switch.
struct WatchTree {
    Command root;
    Command* watch = nullptr;
    std::vector<std::string> where;
    std::string notify;
    bool detach = false;

    WatchTree() {
        root.Use = "corv";
        auto w = std::make_unique<Command>();
        w->Use = "watch <decoder>";
        w->AddFlag(listFlag("where", &where, "a condition"));
        // "macos" is the value that the flag takes when it is given without "=".
        w->AddFlag(bareValueFlag("notify", &notify, "macos", "how to say so"));
        w->AddFlag(boolFlag("detach", &detach, "leave it"));
        watch = &root.AddCommand(std::move(w));
    }
};

TEST(Parser, RepeatableAndEqualsOnlyFlags) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> positionals;
        std::vector<std::string> where;
        std::string notify;
        bool notifyGiven;
        bool detach;
    };
    // A bare "--notify" must not swallow the word after it. A value is cut at the first "=" alone,
    // so "?a=b" survives, and a comma does not split "comment~a,b" into two conditions.
    // Positionals on either side of a flag are collected in order.
    const std::vector<Case> cases = {
        {{"watch", "same", "--notify", "--detach"}, {"same"}, {}, "macos", true, true},
        {{"watch", "--notify", "aprs"}, {"aprs"}, {}, "macos", true, false},
        {{"watch", "aprs", "--notify=webhook:http://127.0.0.1:9/hook?a=b"},
         {"aprs"},
         {},
         "webhook:http://127.0.0.1:9/hook?a=b",
         true,
         false},
        {{"watch", "--notify=shell:cat >> hits", "aprs"}, {"aprs"}, {}, "shell:cat >> hits", true, false},
        {{"watch", "--where", "comment~a,b", "--where=device_id=N0CALL-9", "aprs"},
         {"aprs"},
         {"comment~a,b", "device_id=N0CALL-9"},
         "",
         false,
         false},
        {{"watch", "--where", "a", "aprs", "--where", "b", "more"},
         {"aprs", "more"},
         {"a", "b"},
         "",
         false,
         false},
    };
    for (const Case& c : cases) {
        WatchTree t;
        auto r = parseCommandLine(t.root, c.args);
        ASSERT_TRUE(r.ok()) << c.args[1] << ": " << r.error().message();
        EXPECT_EQ(r->command, t.watch);
        EXPECT_EQ(r->args, c.positionals) << c.args[1];
        EXPECT_EQ(t.where, c.where) << c.args[1];
        EXPECT_EQ(t.notify, c.notify) << c.args[1];
        // An empty notify could also mean that the flag was given with no text, so whether it was
        // given is checked separately.
        EXPECT_EQ(t.watch->FlagChanged("notify"), c.notifyGiven) << c.args[1];
        EXPECT_EQ(t.detach, c.detach) << c.args[1];
    }
    WatchTree t;
    // A repeatable flag at the end of the line with no value is an error, not an empty condition.
    auto missing = parseCommandLine(t.root, {"watch", "aprs", "--where"});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().find<ExitError>()->code, kExitUsage);
}

TEST(Parser, EveryValueOfARepeatableFlagIsChecked) {
    WatchTree t;
    // The check is attached before parsing, and the parser's callback reads it from the Flag for
    // each value it receives.
    t.watch->OwnFlag("where")->check = [](const std::string& v) -> MaybeError {
        if (v.find('=') == std::string::npos) {
            return Error::text("--where " + v + ": no operator");
        }
        return {};
    };
    // "a=1" passes and "oops" fails, so the whole line is refused, and the message has to name the
    // value at fault.
    auto r = parseCommandLine(t.root, {"watch", "aprs", "--where", "a=1", "--where", "oops"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().find<ExitError>()->code, kExitUsage);
    EXPECT_NE(r.error().message().find("oops"), std::string::npos) << r.error().message();
}

} // namespace
} // namespace corvane::tools::cli
