/*
 * Drives the bookmark tools through the MCP server and checks both the replies and the file they
 * leave behind. The fixture makes a temporary directory, points the server's environment lookup at
 * a bookmark file in it, and removes the directory afterwards. Tests use call() where they expect
 * a refusal or need the readable summary, and ok() where only the JSON result matters. A
 * successful reply has the summary in its first content item and the JSON in its last text; a
 * refusal has its message there instead.
 */
#include "McpHarness.hpp"
#include "pkg/corvane/tests/support/TuneFakes.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace corvane::tools::cli {
namespace {

namespace fs = std::filesystem;
using mcp::Json;
using testing::lastText;
using Fake = ::corvane::tools::testing::TuneFake;

// The bookmark tools on a file of the test's own; the daemon is there only because the server dials it.
class McpBookmarks : public ::testing::Test {
protected:
    McpBookmarks() : mcp(fake) {
        // mkdtemp overwrites the X's in place, so the template must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/corv-mcp-bookmarks-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        dir = tmpl;
        env["CORVANE_BOOKMARKS"] = dir + "/b.json";
        // The lookup reads env when it is called and reports a name outside the map as unset, so a
        // CORVANE_BOOKMARKS set on the machine running the test is not picked up here.
        mcp.app.LookupEnv = [this](const std::string& k) -> std::optional<std::string> {
            auto it = env.find(k);
            return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
    }
    ~McpBookmarks() override { fs::remove_all(dir); }

    Json call(const std::string& tool, Json args) { return mcp.call(tool, std::move(args)); }
    // The JSON of a call that must succeed.
    Json ok(const std::string& tool, Json args) {
        // The check is EXPECT because gtest's fatal assertions cannot be used in a function that
        // returns a value. After a refusal the parse still runs, and a message that is not JSON
        // throws.
        const Json r = call(tool, std::move(args));
        EXPECT_FALSE(r.value("isError", false)) << r.dump();
        return Json::parse(lastText(r));
    }
    std::string fileText() const {
        std::ifstream in(env.at("CORVANE_BOOKMARKS"), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // fake must stay declared before mcp: members are built in declaration order, and the harness
    // takes fake in its constructor.
    Fake fake;
    testing::McpHarness<Fake> mcp;
    std::string dir;
    std::map<std::string, std::string> env;
};

TEST_F(McpBookmarks, RequiredArgumentsAreRefusedBeforeTheFile) {
    // Blank arguments count as missing: two spaces, a space with a tab, and the empty string are
    // all refused.
    struct Case {
        const char* tool;
        Json args;
        std::string text;
    } cases[] = {
        {"add_bookmark", {{"frequency", "  "}, {"name", "X"}},
         "frequency is required: a frequency, a preset, or a plan channel with band"},
        {"remove_bookmark", {{"bookmark", " \t"}}, "bookmark is required: an id or a name from list_bookmarks"},
        {"import_chirp", {{"path", ""}}, "path is required: the CHIRP CSV export to read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        const Json r = call(c.tool, c.args);
        EXPECT_TRUE(r.value("isError", false));
        EXPECT_EQ(lastText(r), c.text);
    }
    // A refused call must not even create the bookmark file.
    EXPECT_FALSE(fs::exists(env["CORVANE_BOOKMARKS"]));
}

TEST_F(McpBookmarks, AddKeepsPlanChannelsAndUpdatesTheSameNameAndFrequency) {
    // With a band, "5" is a channel number and not a frequency: GMRS channel 5 becomes 462.6625
    // MHz, and the mode comes with it.
    const Json gmrs = ok("add_bookmark", {{"frequency", "5"}, {"band", "gmrs"}, {"name", "Channel 5"}});
    EXPECT_EQ(gmrs["hz"], 462'662'500u);
    EXPECT_EQ(gmrs["mode"], "NFM");

    const Json first = ok("add_bookmark", {{"frequency", "146.94"},
                                           {"name", "Local repeater"},
                                           {"tone", "100.0"},
                                           {"note", "600 kHz down"},
                                           {"tags", Json::array({"home"})}});
    // Same name and frequency as the row before, but without tone, note or tags. The id stays and
    // the omitted fields keep their earlier values. call() is used because the summary text is
    // checked too.
    const Json again = call("add_bookmark", {{"frequency", "146.94"}, {"name", "Local repeater"}});
    ASSERT_FALSE(again.value("isError", false)) << again.dump();
    const Json row = Json::parse(lastText(again));
    EXPECT_EQ(row["id"], first["id"]);
    EXPECT_EQ(row["tone"], "100.0");
    EXPECT_EQ(row["note"], "600 kHz down");
    EXPECT_EQ(row["tags"], Json::array({"home"}));
    // Keys in the order the row is written, the empty ones left out.
    std::vector<std::string> keys;
    for (auto it = row.begin(); it != row.end(); ++it) {
        keys.push_back(it.key());
    }
    // The comparison depends on Json iterating in insertion order; sorted keys would put
    // "bandwidth_hz" first.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "hz", "mode", "bandwidth_hz", "updated_ns", "tone",
                                              "note", "tags"}));
    EXPECT_NE(again["content"][0]["text"].get<std::string>().find("Local repeater  146.940 MHz"),
              std::string::npos)
        << again.dump();

    // A tone of 101.0 is refused although 100.0 was accepted above. The list below still has two
    // rows, so the refusal stored nothing.
    const Json refused = call("add_bookmark", {{"frequency", "146.94"}, {"name", "X"}, {"tone", "101.0"}});
    EXPECT_TRUE(refused.value("isError", false));

    const Json list = ok("list_bookmarks", Json::object());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["name"], "Local repeater"); // lowest first
    EXPECT_EQ(ok("list_bookmarks", {{"tag", "home"}}).size(), 1u);
    // A tag that matches no bookmark gives an empty array, not an error.
    EXPECT_EQ(ok("list_bookmarks", {{"tag", "nothing"}}), Json::array());
}

TEST_F(McpBookmarks, RemoveRefusesANameTwoBookmarksShare) {
    ok("add_bookmark", {{"frequency", "146.94"}, {"name", "Repeater"}});
    ok("add_bookmark", {{"frequency", "147.0"}, {"name", "Repeater"}});
    const std::string before = fileText();
    // The lower-case name matches both bookmarks, so names are compared without regard to case.
    // With two matches the tool refuses to choose, and the file stays byte for byte the same.
    const Json twice = call("remove_bookmark", {{"bookmark", "repeater"}});
    EXPECT_TRUE(twice.value("isError", false));
    EXPECT_NE(lastText(twice).find("names 2 bookmarks"), std::string::npos) << lastText(twice);
    EXPECT_EQ(fileText(), before);

    const Json list = ok("list_bookmarks", Json::object());
    ASSERT_EQ(list.size(), 2u);
    // Rows are sorted by frequency, so index 1 is the 147.0 MHz bookmark. Its id is unique where
    // the name is not.
    const std::string id = list[1]["id"].get<std::string>();
    const Json gone = call("remove_bookmark", {{"bookmark", id}});
    ASSERT_FALSE(gone.value("isError", false)) << gone.dump();
    EXPECT_EQ(Json::parse(lastText(gone))["hz"], 147'000'000u);
    EXPECT_NE(gone["content"][0]["text"].get<std::string>().find("forgot Repeater (147.000 MHz)"),
              std::string::npos);
    EXPECT_EQ(ok("list_bookmarks", Json::object()).size(), 1u);
}

TEST_F(McpBookmarks, ADryRunImportSaysWhatItWouldDoAndWritesNothing) {
    ok("add_bookmark", {{"frequency", "146.94"}, {"name", "Rptr"}});
    const std::string before = fileText();
    {
        // The stream is a temporary, closed at the end of the statement, so the CSV is complete on
        // disk before the import reads it. Rptr matches the bookmark above and is an update,
        // Simplex is new, and Blank has no frequency and is skipped.
        std::ofstream(dir + "/memories.csv", std::ios::binary)
            << "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,Mode,"
               "TStep,Skip,Comment\r\n"
               "1,Rptr,146.940000,-,0.600000,Tone,100.0,88.5,023,NN,FM,5,,club\r\n"
               "2,Simplex,146.520000,,0,,88.5,88.5,023,NN,FM,5,,\r\n"
               "3,Blank,,,,,,,,,FM,5,,\r\n";
    }
    const Json dry = call("import_chirp", {{"path", dir + "/memories.csv"}, {"dry_run", true}});
    ASSERT_FALSE(dry.value("isError", false)) << dry.dump();
    const Json result = Json::parse(lastText(dry));
    EXPECT_EQ(result["added"].size(), 1u);
    EXPECT_EQ(result["updated"].size(), 1u);
    ASSERT_EQ(result["skipped"].size(), 1u);
    EXPECT_EQ(result["skipped"][0]["line"], 4);
    EXPECT_EQ(result["warnings"], Json::array());
    // rfind with position 0 tests for a prefix. The 2 in the text is added plus updated; the
    // skipped row is left out.
    EXPECT_EQ(dry["content"][0]["text"].get<std::string>().rfind(
                  "Would import 2 from memories.csv: 1 added, 1 updated, 1 skipped (dry run, nothing written)\n",
                  0),
              0u)
        << dry.dump();
    EXPECT_EQ(fileText(), before);
    EXPECT_EQ(ok("list_bookmarks", Json::object()).size(), 1u);

    const Json real = ok("import_chirp", {{"path", dir + "/memories.csv"}});
    EXPECT_EQ(real["added"].size(), 1u);
    // The tag comes from the file name without its extension, and the updated bookmark gets it as
    // well as the added one.
    EXPECT_EQ(ok("list_bookmarks", {{"tag", "memories"}}).size(), 2u);

    const Json missing = call("import_chirp", {{"path", dir + "/none.csv"}});
    EXPECT_TRUE(missing.value("isError", false));
    EXPECT_NE(lastText(missing).find("cannot read " + dir + "/none.csv"), std::string::npos) << lastText(missing);
}

} // namespace
} // namespace corvane::tools::cli
