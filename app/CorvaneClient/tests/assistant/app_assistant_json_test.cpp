/*
 * Feeds JSON text through `JSONValue::parse` and checks what comes back: its kind, its compact
 * spelling, its equality and hash, and the display strings that `AssistantWords` builds from the
 * same text. The expected number spellings always use a point, so the checks also matter in a
 * program started under a locale that writes a decimal comma; the first test confirms which locale
 * is in force. The tests share no state and can run in any order. The last one compares the output
 * with python3 and jq through a temporary file.
 */
#include "CorvaneClient/Assistant/AssistantWords.hpp"
#include "CorvaneClient/Assistant/JSONValue.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvane::app {
namespace {

using Kind = JSONValue::Kind;
using corvane::app::testing::kLocaleSet;

// Guards the number tests: if the comma locale were asked for but not installed, they would still
// pass while proving nothing about it. Without the variable, only `kLocaleSet` is checked.
TEST(AssistantJSONTest, RunsInTheLocaleAsked) {
    ASSERT_TRUE(kLocaleSet);
    const char* expect = std::getenv("CORVANE_EXPECT_COMMA_LOCALE");
    // The null test must come first, since building a `std::string` from a null pointer is
    // undefined.
    if (expect != nullptr && std::string(expect) == "1") {
        ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the de_DE.UTF-8 locale was not made";
    }
}

TEST(AssistantJSONTest, ReadsEachFormAsItsOwnCaseAndWritesItBack) {
    struct Case {
        const char* text;
        Kind kind;
        const char* written; // compact
    };
    // Keys come out sorted and outer spaces are dropped. Whole numbers lose their fraction, so 3.0
    // becomes 3, and -0.0 loses its sign. 9007199254740993 is 2^53 + 1, halfway between two
    // doubles, and rounds to the even one, 9007199254740992.
    const std::vector<Case> cases = {
        {"true", Kind::boolean, "true"},
        {"1", Kind::number, "1"},
        {"\"12\"", Kind::string, "\"12\""},
        {"12.5", Kind::number, "12.5"},
        {"3.0", Kind::number, "3"},
        {"-0.0", Kind::number, "0"},
        {"2.5", Kind::number, "2.5"},
        {"9.3e18", Kind::number, "9.3e+18"},
        {"9007199254740993", Kind::number, "9007199254740992"}, // beyond 2^53: rounded on reading
        {"[]", Kind::array, "[]"},
        {"{}", Kind::object, "{}"},
        {"null", Kind::null, "null"},
        {" {\"b\":1,\"a\":\"x/y\"} ", Kind::object, "{\"a\":\"x/y\",\"b\":1}"},
        {"{\"k\":[1,{\"n\":null}]}", Kind::object, "{\"k\":[1,{\"n\":null}]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = JSONValue::parse(c.text);
        // Must be an assert: the lines below dereference `v`, which holds nothing when parsing
        // failed.
        ASSERT_TRUE(v);
        EXPECT_EQ(v->kind(), c.kind);
        EXPECT_EQ(v->compact(), c.written);
        EXPECT_EQ(JSONValue::parse(v->compact()), v) << "writes back to an equal value";
    }
    EXPECT_TRUE(JSONValue::parse("true")->boolean());
    EXPECT_EQ(JSONValue::parse("1")->number(), 1.0);
    EXPECT_EQ(JSONValue::parse("\"12\"")->string(), "12");
}

TEST(AssistantJSONTest, RefusesWhatIsNotOneJSONValue) {
    // "1 2" and the doubled closing brace each start with a complete value, so parsing has to
    // reach the end of the text and not stop at the first value. The byte 0xFF can't occur in
    // UTF-8, so a string holding it is refused as well.
    for (const char* text : {"", "tune to 7 MHz", "{", "[1,]", "1 2", "{\"a\":1}}", "\"\xff\""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(JSONValue::parse(text));
    }
}

// The writer and the tree's destructor recurse, so text the model nests without end is not JSON.
TEST(AssistantJSONTest, NestingDeeperThanTheLimitCountsAsNotJSON) {
    // `nested(2)` gives "[[]]", so the argument is the number of arrays open at once.
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The limit itself is still accepted; one level more is refused.
    EXPECT_TRUE(JSONValue::parse(nested(JSONValue::depthLimit)));
    EXPECT_FALSE(JSONValue::parse(nested(JSONValue::depthLimit + 1)));
    const std::string deep = nested(100000);
    EXPECT_FALSE(JSONValue::parse(deep));
    EXPECT_EQ(AssistantWords::pretty(deep), deep) << "falls back to the text";
    // The input is 200,006 bytes long, and `size()` counts bytes, not characters.
    EXPECT_EQ(AssistantWords::summary("{\"a\":" + nested(100000) + "}").size(), 82u) << "cut as plain text";
}

TEST(AssistantJSONTest, EqualityAndHashing) {
    // Dereferences without a check, so pass it only text that parses.
    const auto v = [](const char* text) { return *JSONValue::parse(text); };
    EXPECT_EQ(v("0"), v("-0.0"));
    // Equal values must hash alike or `unordered_set` would keep both. 0.0 and -0.0 compare equal
    // but differ in their bits, so hashing the raw bits would break this.
    EXPECT_EQ(v("0").hash(), v("-0.0").hash());
    EXPECT_EQ(v("3"), v("3.0"));
    EXPECT_EQ(v("3").hash(), v("3.0").hash());
    // JSON text has no spelling for NaN, so the value is built from a double. It isn't equal even
    // to itself, as in IEEE arithmetic.
    const JSONValue nan(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(nan == nan);
    EXPECT_EQ(v("{\"a\":1,\"b\":[true,null]}"), v("{\"b\":[true,null],\"a\":1.0}"));
    EXPECT_EQ(v("{\"a\":1,\"b\":[true,null]}").hash(), v("{\"b\":[true,null],\"a\":1.0}").hash());
    EXPECT_FALSE(v("1") == v("true"));
    EXPECT_FALSE(v("\"1\"") == v("1"));
    EXPECT_FALSE(v("[1,2]") == v("[2,1]"));
    // Six entries go in and five stay: 1 and 1.0 are the same number, while the string "1" is a
    // separate value.
    const std::unordered_set<JSONValue> set = {v("1"), v("1.0"), v("\"1\""), v("null"), v("[]"), v("{}")};
    EXPECT_EQ(set.size(), 5u);
}

// The int64 edges are compared as doubles before any cast.
TEST(AssistantJSONTest, WholeNumbersWriteAsIntegersStrictlyInsideTheInt64Range) {
    struct Case {
        double value;
        const char* written;
    };
    // Near 2^63 doubles lie 1024 apart, so the neighbour toward zero is 9223372036854774784 and is
    // written in full. -2^63 would fit an int64, yet it takes the exponent form because the range
    // excludes both ends.
    const std::vector<Case> cases = {
        {-0x1p63, "-9.223372036854776e+18"},
        {0x1p63, "9.223372036854776e+18"},
        {std::nextafter(0x1p63, 0.0), "9223372036854774784"},
        {std::nextafter(-0x1p63, 0.0), "-9223372036854774784"},
        {1e300, "1e+300"},
        {0.1, "0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(JSONValue(c.value).compact(), c.written);
    }
    // JSON has no infinity, so the written value reads back as null and not as a number.
    EXPECT_EQ(JSONValue(std::numeric_limits<double>::infinity()).compact(), "null") << "the writer's choice";
}

TEST(AssistantJSONTest, ScalarTexts) {
    struct Case {
        const char* json;
        std::optional<std::string> text;
    };
    // Here digits give way to the exponent form at 10^15, well before the 2^63 edge that
    // `compact()` uses. Strings lose their quotes, null becomes a word, and arrays and objects
    // have no scalar text at all.
    const std::vector<Case> cases = {
        {"true", "true"},     {"false", "false"},  {"146520000.0", "146520000"},
        {"-42", "-42"},       {"2.5", "2.5"},      {"999999999999999", "999999999999999"},
        {"1e15", "1e+15"},    {"-1e15", "-1e+15"}, {"0.000001", "1e-06"},
        {"\"a b\"", "a b"},   {"null", "null"},    {"[1]", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(AssistantWords::scalar(*JSONValue::parse(c.json)), c.text);
    }
}

TEST(AssistantJSONTest, InlineAndPrettyForms) {
    EXPECT_EQ(AssistantWords::inlineJSON(" {\"z\":1,\"a\":\"x/y\"} "), "{\"a\":\"x/y\",\"z\":1}");
    // A top-level string is shown without its quotes, and text that doesn't parse passes through.
    EXPECT_EQ(AssistantWords::inlineJSON("\"text\""), "text");
    EXPECT_EQ(AssistantWords::inlineJSON("not json"), "not json");
    EXPECT_EQ(AssistantWords::pretty(" {\"b\":[1,2],\"a\":{}} \n"),
              "{\n  \"a\": {},\n  \"b\": [\n    1,\n    2\n  ]\n}");
    EXPECT_EQ(AssistantWords::pretty("  not json \n"), "not json");
    EXPECT_EQ(AssistantWords::jsonObject("[1]"), std::nullopt);
    EXPECT_TRUE(AssistantWords::jsonObject(" {\"a\":1} "));
}

// The inline form is what Python writes with sorted keys, compact separators and UTF-8 kept; the
// pretty form reads back through jq to the input. Both peers run when the machine has them.
TEST(AssistantJSONTest, FormsAgreeWithPythonAndJq) {
    const std::vector<std::string> docs = {
        R"({"b":[1,2.5,-3,true,null],"a":{"y":"x/y","x":"\u00e9\u2026"},"c":"quote \" and \\ and \n"})",
        R"([{"frequency_hz":146520000,"name":"2m calling"},{"frequency_hz":1500}])",
        R"({"tiny":1e-7,"big":12345678901234,"neg":-0.5})",
    };
    // Gives the command's standard output, or nothing when it can't start or exits with a nonzero
    // status.
    const auto run = [](const std::string& command) {
        std::string out;
        FILE* p = ::popen(command.c_str(), "r");
        if (!p) {
            return std::optional<std::string>();
        }
        char buf[4096];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
            out.append(buf, n);
        }
        return ::pclose(p) == 0 ? std::optional(out) : std::nullopt;
    };
    if (!run("command -v python3 >/dev/null && command -v jq >/dev/null")) {
        GTEST_SKIP() << "python3 or jq is missing";
    }
    // A file of this run's own: the same case may run beside itself in another program.
    std::string file = ::testing::TempDir() + "assistant-json-XXXXXX";
    // `mkstemp` replaces the X's in place, so it needs the writable `data()`, and `file` then
    // holds the real name. It also opens the file, but the streams below reopen it by name.
    const int fd = ::mkstemp(file.data());
    ASSERT_GE(fd, 0);
    ::close(fd);
    for (const std::string& doc : docs) {
        SCOPED_TRACE(doc);
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the command reads it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << doc;
        const auto python = run("python3 -c 'import json,sys; v=json.load(open(sys.argv[1])); "
                                "sys.stdout.write(json.dumps(v, sort_keys=True, separators=(\",\",\":\"), "
                                "ensure_ascii=False))' " +
                                file);
        ASSERT_TRUE(python);
        EXPECT_EQ(AssistantWords::inlineJSON(doc), *python);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << AssistantWords::pretty(doc);
        // Both sides go through jq with sorted keys, so only a difference in content can show, not
        // one in layout or number spelling.
        const auto fromPretty = run("jq -S -c . " + file);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << doc;
        const auto fromInput = run("jq -S -c . " + file);
        ASSERT_TRUE(fromPretty && fromInput);
        EXPECT_EQ(*fromPretty, *fromInput);
    }
    std::remove(file.c_str());
}

} // namespace
} // namespace corvane::app
