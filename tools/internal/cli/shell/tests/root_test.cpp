/*
 * Runs corv in process through runCorv and checks the exit status and both output streams for
 * help, topics, completion, colour, bands, presets and labels. Each run gets a new App, so one run
 * can affect the next only through the labels file, which the label test keeps in a temporary
 * directory of its own. Words that corv cannot accept end with status 2, while a labels file that
 * cannot be read ends with status 1. Topic texts are mostly compared with topicList and findTopic,
 * so rewording a topic seldom needs a change here.
 */
#include "TestApp.hpp"

#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/Topics.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace corvane::tools::cli {
namespace {

using testing::runCorv;

// The size check has to come first: with a tail longer than s the subtraction would wrap round and
// compare would throw std::out_of_range. For "ab" and "abc" the answer is false from the sizes
// alone.
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Root, HelpLayout) {
    const auto r = runCorv({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(endsWith(r.out, "Help topics (\"corv help <topic>\"):\n" + topicList() + "\n"));
    // Each search starts at the heading found before it, so the test fails when a heading is
    // present but out of order. The loop in Bands.Tables works the same way.
    size_t at = 0;
    for (const char* g : {"\nListening:\n", "\nAdjusting:\n", "\nLooking around:\n", "\nData for tools:\n",
                          "\nDaemon:\n", "\nUse \"corv [command] --help\""}) {
        const size_t next = r.out.find(g, at);
        ASSERT_NE(next, std::string::npos) << g;
        at = next;
    }
    EXPECT_NE(r.out.find("\n  help         Help for a command"), std::string::npos);
    for (const char* hidden : {"\n  ask ", "\n  worker ", "\n  squelch ", "\n  __complete"}) {
        // The search stops where the topics begin, because squelch is both a hidden command and a
        // topic and would otherwise be found in the topic list.
        const auto commands = r.out.substr(0, r.out.find("Help topics"));
        EXPECT_EQ(commands.find(hidden), std::string::npos) << hidden;
    }
    const auto tune = runCorv({"tune", "--help"});
    EXPECT_EQ(tune.out.find("Help topics"), std::string::npos);
    EXPECT_NE(tune.out.find("Usage:\n  corv tune <frequency|preset|channel --band BAND>\n"),
              std::string::npos);
    // Both ways of asking for a command's help must print the same text.
    EXPECT_EQ(runCorv({"help", "version"}).out, runCorv({"version", "--help"}).out);
}

TEST(Root, UnknownWordsAndTopics) {
    const auto typo = runCorv({"tnue"});
    EXPECT_EQ(typo.status, 2);
    EXPECT_EQ(typo.err, "corv: no command or topic named \"tnue\".\n\nDid you mean this?\n  tune\n\n"
                        "Run 'corv --help' for the commands.\n");
    EXPECT_EQ(runCorv({"wrker"}).err.find("worker"),
              std::string::npos); // hidden commands are never suggested
    // No command is close to this word, so the message lists the topics in place of a suggestion.
    const auto none = runCorv({"zzzzzz"});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("Topics:\n" + topicList()), std::string::npos);

    // A topic's name on its own prints the topic and succeeds, as "corv help squelch" does; the
    // next check shows that letter case does not matter there.
    const auto squelch = runCorv({"squelch"});
    EXPECT_EQ(squelch.status, 0);
    EXPECT_EQ(squelch.out, findTopic("squelch")->text() + "\n");
    EXPECT_EQ(runCorv({"help", "SQUELCH"}).out, squelch.out);
    // rfind with position 0 can only match at the very start, so a result of 0 means "starts
    // with". The same idiom is used further down.
    EXPECT_EQ(runCorv({"help", "presets"}).out.rfind("Presets are names", 0), 0u);
    // The words after help are looked up as one name, so the message quotes both of them although
    // daemon heads a group in the help.
    const auto nosuch = runCorv({"help", "daemon", "nosuch"});
    EXPECT_EQ(nosuch.status, 2);
    EXPECT_NE(nosuch.err.find("no command or topic named \"daemon nosuch\"."), std::string::npos);
    const auto json = runCorv({"help", "--json"});
    EXPECT_EQ(json.status, 2);
    // Nothing may reach standard output here, or a program expecting JSON would be handed prose.
    EXPECT_EQ(json.out, "");
}

TEST(Root, CompletionAndUsage) {
    const auto bare = runCorv({"completion"});
    EXPECT_EQ(bare.status, 0);
    EXPECT_NE(bare.out.find("Available Commands:"), std::string::npos);
    const auto json = runCorv({"completion", "bash", "--json"});
    EXPECT_EQ(json.status, 2);
    EXPECT_EQ(json.err,
              "corv: completion bash has no --json output; drop the flag (completion writes a shell "
              "script for your shell to source)\n");
    // A completion line is the candidate, a tab and the topic's short text; a line with a colon
    // and a number ends the list.
    const auto comp = runCorv({"__complete", "help", "sq"});
    EXPECT_EQ(comp.out, "squelch\t" + findTopic("squelch")->shortText + "\n:4\n");
    // The value of --color is matched with its case: "Always" is refused, while "always" is
    // accepted in the colour test.
    EXPECT_EQ(runCorv({"--color", "Always", "version"}).status, 2);
    EXPECT_EQ(runCorv({"presets", "x"}).status, 2);
    EXPECT_EQ(runCorv({"bands", "a", "b"}).status, 2);
    EXPECT_EQ(runCorv({"version", "--frob"}).status, 2);
    // The trailing /1 names a single part of the recording. It is refused even with --yes, and the
    // message gives the same address without the part.
    const auto part = runCorv({"transcribe", "corv://recordings/job_01J8Z6R9TC7QK3W4M5N6P7Q8RA/1", "--yes"});
    EXPECT_EQ(part.status, 2);
    EXPECT_EQ(part.err, "corv: transcribe reads a whole recording, every part of it; give "
                        "corv://recordings/job_01J8Z6R9TC7QK3W4M5N6P7Q8RA\n");
    EXPECT_EQ(runCorv({"transcribe", "a", "b"}).status, 2);
}

TEST(Root, ColourIsDecidedPerStream) {
    const auto plain = runCorv({"version"}, {{"TERM", "xterm"}}, false);
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
    const auto tty = runCorv({"version"}, {{"TERM", "xterm"}}, true);
    EXPECT_NE(tty.out.find("\x1b[1mcorv\x1b[0m"), std::string::npos);
    // JSON stays free of escape codes even when the output is a terminal and colour is forced.
    const auto json = runCorv({"version", "--json", "--color", "always"}, {{"TERM", "xterm"}}, true);
    EXPECT_EQ(json.out.find('\x1b'), std::string::npos);
    // ordered_json keeps the keys in the order they were printed; plain json would sort them and
    // hide a change of order.
    const auto keys = nlohmann::ordered_json::parse(json.out);
    std::vector<std::string> names;
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        names.push_back(it.key());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"version", "compiler", "os", "arch"}));
    // An early failure still inks its error line once the styles are resolved.
    const auto early = runCorv({"--nosuch", "--color", "always"}, {{"TERM", "xterm"}}, true);
    EXPECT_EQ(early.status, 2);
}

TEST(Bands, Lookups) {
    const auto wx3 = runCorv({"bands", "wx3"});
    EXPECT_EQ(wx3.status, 0);
    EXPECT_NE(wx3.out.find("preset wx3: NOAA weather WX3 (162.475 MHz)"), std::string::npos);
    const auto noaa = runCorv({"bands", "noaa"});
    EXPECT_EQ(noaa.err, "");
    EXPECT_NE(noaa.out.find("  channels  7  corv tune <channel> --band noaa\n"), std::string::npos);
    // "2m" could mean the band or 2 MHz. The band wins, and the note about it goes to standard
    // error so that standard output holds just the answer.
    const auto twoM = runCorv({"bands", "2m"});
    EXPECT_EQ(twoM.err, "reading \"2m\" as the band; for the frequency say 2.000 MHz\n");
    EXPECT_EQ(twoM.out.rfind("2 m amateur is 144.000 MHz to 148.000 MHz\n", 0), 0u);
    // A number without a unit is read as MHz, so 14.2 falls in the 20 m band and takes that band's
    // mode.
    const auto ten = runCorv({"bands", "14.2"});
    EXPECT_NE(ten.out.find("  mode      usb  20 m amateur band default"), std::string::npos);
    const auto bad = runCorv({"bands", "zzzz"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("; or give a frequency such as 146.52 (MHz)"), std::string::npos);
    const auto json = nlohmann::json::parse(runCorv({"bands", "146.52", "--json"}).out);
    EXPECT_EQ(json["mode"], "nfm");
    EXPECT_EQ(json["band"]["name"], "2 m amateur");
    EXPECT_TRUE(nlohmann::json::parse(runCorv({"bands", "30", "--json"}).out)["band"].is_null());
}

TEST(Bands, Tables) {
    const auto table = runCorv({"bands"});
    size_t at = 0;
    for (const char* g : {"\nbroadcast\n", "\namateur radio\n", "\nother services\n", "\nGMRS and MURS\n"}) {
        const size_t next = table.out.find(g, at);
        ASSERT_NE(next, std::string::npos) << g;
        at = next;
    }
    EXPECT_NE(table.out.find("LSB voice\n"), std::string::npos);
    // The group heading already says "amateur radio", so the rows under it must not repeat it.
    EXPECT_EQ(table.out.find("amateur radio, LSB voice"), std::string::npos);
    // Piped output is never cut, whatever the terminal width says.
    EXPECT_EQ(runCorv({"bands"}, {{"COLUMNS", "40"}}).out, table.out);
    // runCorv leaves TermWidth at 0, so the width of 100 comes from COLUMNS. On a terminal that
    // narrow, long cells are cut and end in an ellipsis.
    const auto fitted = runCorv({"bands"}, {{"COLUMNS", "100"}, {"LANG", "C.UTF-8"}}, true);
    EXPECT_NE(fitted.out.find("…"), std::string::npos);
    const auto presets = nlohmann::json::parse(runCorv({"presets", "--json"}).out);
    // The checks below go by position, so adding or moving a preset or band means updating the
    // counts and the indexes together.
    ASSERT_EQ(presets.size(), 187u);
    EXPECT_EQ(presets[0]["name"], "cb1");
    EXPECT_TRUE(presets[40]["aliases"].is_array());
    const auto bands = nlohmann::json::parse(runCorv({"bands", "--json"}).out);
    EXPECT_EQ(bands.size(), 22u);
    EXPECT_EQ(bands[1]["mode"], "usb/lsb");
    EXPECT_FALSE(bands[0].contains("channels"));
    EXPECT_EQ(bands[20]["parts"], (nlohmann::json{"gmrs-462", "gmrs-467"}));
}

TEST(Label, SetShowClear) {
    // mkdtemp writes the real name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/corv-label-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // The sub directory does not exist yet, so the first label also proves that saving creates the
    // missing directory.
    const std::map<std::string, std::string> env{{"CORVANE_LABELS", std::string(tmpl) + "/sub/labels.json"}};
    EXPECT_EQ(runCorv({"label", "X", "greenhouse"}, env).out, "X  greenhouse\n");
    EXPECT_EQ(runCorv({"label", "X"}, env).out, "X  greenhouse\n");
    EXPECT_EQ(nlohmann::json::parse(runCorv({"label", "X", "--json"}, env).out)["name"], "greenhouse");
    const std::string none = "X has no label; corv label X <name> gives it one\n";
    // --clear wins over a name given with it: "other" is not stored.
    EXPECT_EQ(runCorv({"label", "X", "other", "--clear"}, env).out, none);
    EXPECT_EQ(runCorv({"label", "X"}, env).out, none);
    // This sets a label again so that the empty name in the next run has something to remove.
    EXPECT_EQ(runCorv({"label", "X", "a"}, env).status, 0);
    EXPECT_EQ(runCorv({"label", "X", ""}, env).out, none);
    // A device without a label still gets the whole object, with an empty name and a zero time.
    const auto bare = nlohmann::ordered_json::parse(runCorv({"label", "Y", "--json"}, env).out);
    EXPECT_EQ(bare.dump(), R"({"device_id":"Y","name":"","updated_ns":0})");
    EXPECT_EQ(runCorv({"label"}, env).status, 2);
    EXPECT_EQ(runCorv({"label", "a", "b", "c"}, env).status, 2);
    // A lone brace is unfinished JSON. The temporary stream is closed at the end of its statement,
    // so the file is complete before corv reads it.
    std::filesystem::create_directories(std::string(tmpl) + "/bad");
    std::ofstream(std::string(tmpl) + "/bad/labels.json") << "{";
    const auto broken =
        runCorv({"label", "X", "n"}, {{"CORVANE_LABELS", std::string(tmpl) + "/bad/labels.json"}});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.err.rfind("corv: cannot read the labels file: ", 0), 0u);
    std::filesystem::remove_all(tmpl);
}

} // namespace
} // namespace corvane::tools::cli
