/*
 * Tests the label store through real files: the exact text written, the permissions, what Open
 * refuses, and how the path is chosen from the environment. Each LabelsTest case works in a
 * temporary directory that SetUp makes and TearDown removes, while the Paths case passes a map in
 * place of the environment. Expected files are spelled out in full, so a change of indent, key
 * order or escaping fails here.
 */
#include "pkg/labels/JsonFile.hpp"
#include "pkg/labels/Store.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

namespace corvane::tools::labels {
namespace {

namespace fs = std::filesystem;

class LabelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corv-labels-XXXXXX";
        // mkdtemp fills in the X's in place, so the template must be a writable array and not a
        // pointer to a literal.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

    static int mode(const std::string& path) {
        // Zeroed first, so a failed stat gives mode 0, which matches none of the expected modes.
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_mode & 0777;
    }

    std::string dir_;
};

// The id and the name hold <, > and &, which shows the escapes in keys as well as values. The
// reopened store must still find the plain id. The empty protocol leaves no key in the file.
TEST_F(LabelsTest, SetWritesTheFileInANewDirectory) {
    const std::string path = dir_ + "/a/b/labels.json";
    auto s = Store::Open(path);
    ASSERT_TRUE(s.ok());
    s->Now = [] { return int64_t{42}; };
    auto [label, err] = s->Set("X<1>", "greenhouse & co", "");
    ASSERT_FALSE(err.has_value()) << err->message();
    EXPECT_EQ(label, (Label{"X<1>", "greenhouse & co", "", 42}));
    EXPECT_EQ(read(path),
              "{\n  \"labels\": {\n    \"X\\u003c1\\u003e\": {\n      \"device_id\": "
              "\"X\\u003c1\\u003e\",\n      \"name\": \"greenhouse \\u0026 co\",\n      \"updated_ns\": "
              "42\n    }\n  }\n}");
    EXPECT_EQ(mode(path), 0600);
    // Both new directory levels are checked, not just the innermost.
    EXPECT_EQ(mode(dir_ + "/a"), 0700);
    EXPECT_EQ(mode(dir_ + "/a/b"), 0700);
    for (const auto& e : fs::directory_iterator(dir_ + "/a/b")) {
        EXPECT_EQ(e.path().filename(), "labels.json"); // no temporary left behind
    }
    auto again = Store::Open(path);
    EXPECT_EQ(again->Get("X<1>")->Name, "greenhouse & co");
}

// The file's absence shows that neither way of removing a label reached save().
TEST_F(LabelsTest, ClearingAnUnlabelledDeviceWritesNothing) {
    const std::string path = dir_ + "/labels.json";
    auto s = Store::Open(path);
    auto [label, err] = s->Set("X", "", "");
    EXPECT_FALSE(err.has_value());
    EXPECT_EQ(label.DeviceID, "X");
    EXPECT_FALSE(fs::exists(path));
    auto [found, err2] = s->Delete("X");
    EXPECT_FALSE(found);
    EXPECT_FALSE(fs::exists(path));
}

// The key "K" wins over the inner device_id "other". The unknown keys x and y do not stop Open and
// are gone after the first save.
TEST_F(LabelsTest, ReplaceAndProtocolAndKeyWins) {
    const std::string path = dir_ + "/labels.json";
    write(path,
          R"({"labels":{"K":{"device_id":"other","name":"n","protocol":"ais","updated_ns":5,"x":1}},"y":2})");
    auto s = Store::Open(path);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(*s->Get("K"), (Label{"K", "n", "ais", 5}));
    int64_t t = 10;
    // The clock moves on at each call, so 10 in both the map and the file means they share the
    // first reading.
    s->Now = [&t] { return t++; };
    EXPECT_FALSE(s->Set("K", "m", s->Get("K")->Protocol).second);
    EXPECT_EQ(*s->Get("K"), (Label{"K", "m", "ais", 10}));
    EXPECT_EQ(read(path),
              "{\n  \"labels\": {\n    \"K\": {\n      \"device_id\": \"K\",\n      \"name\": \"m\",\n"
              "      \"protocol\": \"ais\",\n      \"updated_ns\": 10\n    }\n  }\n}");
    auto [found, err] = s->Delete("K");
    EXPECT_TRUE(found);
    EXPECT_FALSE(err);
    // Removing the last label leaves a file with an empty object and does not delete it.
    EXPECT_EQ(read(path), "{\n  \"labels\": {}\n}");
}

// The refused texts are a cut-off document, a root that is an array, labels as an array, a name
// that is a number, and two times beyond the int64 range, one on each side.
TEST_F(LabelsTest, BadFilesFailOpen) {
    const std::string path = dir_ + "/labels.json";
    for (const char* text : {"{", "[]", R"({"labels":[]})", R"({"labels":{"a":{"name":3}}})",
                             R"({"labels":{"a":{"name":"x","updated_ns":13e63}}})",
                             R"({"labels":{"a":{"name":"x","updated_ns":-9.3e18}}})"}) {
        write(path, text);
        EXPECT_FALSE(Store::Open(path).ok()) << text;
        EXPECT_EQ(read(path), text); // nothing already stored is lost
    }
    // The exponent makes this a float to the parser, yet it is in range and keeps its whole part.
    write(path, R"({"labels":{"a":{"name":"x","updated_ns":1.5e3}}})");
    ASSERT_TRUE(Store::Open(path).ok());
    EXPECT_EQ(Store::Open(path)->Get("a")->UpdatedNs, 1500);
    write(path, R"({"labels":{"a":{"name":"x","updated_ns":13e63}}})");
    // The number appears as dump() prints it, 1.3e+64 for 13e63, and the message carries the
    // label's id.
    EXPECT_EQ(Store::Open(path).error().message(), "label \"a\": updated_ns 1.3e+64 is out of range");
    write(path, R"({"labels":{"a":{"name":"\u2028<"}}})");
    auto s = Store::Open(path);
    ASSERT_TRUE(s.ok());
    EXPECT_FALSE(s->Set("b", "x", "").second);
    EXPECT_NE(read(path).find("\\u2028\\u003c"), std::string::npos);
}

// The byte 0xff cannot occur in UTF-8, and dump() throws on it by default. The expected bytes ef
// bf bd are U+FFFD, the replacement character.
TEST_F(LabelsTest, InvalidUTF8IsReplacedNotThrown) {
    EXPECT_EQ(encodeDocument(nlohmann::json{{"a", "b\xff"}}), "{\n  \"a\": \"b\xef\xbf\xbd\"\n}");
}

TEST(Paths, Resolve) {
    auto env = [](std::map<std::string, std::string> m) {
        // The lookup captures its own copy of the map, since m is gone once env returns.
        return [m](const std::string& k) -> std::optional<std::string> {
            auto it = m.find(k);
            return it == m.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
    };
    // An empty CORVANE_LABELS counts as not set, so the second case falls through to
    // XDG_DATA_HOME.
    const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
        {{{"CORVANE_LABELS", "/x/l.json"}, {"XDG_DATA_HOME", "/d"}}, "/x/l.json"},
        {{{"CORVANE_LABELS", ""}, {"XDG_DATA_HOME", "/d"}}, "/d/Corvane/labels.json"},
        {{{"HOME", "/h"}}, "/h/.local/share/Corvane/labels.json"},
        // A relative XDG_DATA_HOME is ignored.
        {{{"XDG_DATA_HOME", "d"}, {"HOME", "/h"}}, "/h/.local/share/Corvane/labels.json"},
        {{{"XDG_DATA_HOME", "./d"}, {"HOME", "/h"}}, "/h/.local/share/Corvane/labels.json"},
    };
    for (const auto& [vars, path] : cases) {
        EXPECT_EQ(ResolvePath(env(vars)), path);
    }
}

} // namespace
} // namespace corvane::tools::labels
