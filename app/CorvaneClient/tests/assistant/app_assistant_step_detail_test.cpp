/*
 * Checks how the arguments and result of a tool step become something to show. `StepDetail` takes
 * the arguments as JSON, the result as text and the result as JSON, in that order; its `result`
 * then holds nothing, a text or a `Table`. A table is preferred when the JSON is a list of
 * records, then the text, then the JSON in compact form. The static `argumentPairs` and `table`
 * are also called directly, so their rules can be tested apart from that choice.
 */
#include "CorvaneClient/Assistant/AssistantStepDetail.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::app {
namespace {

using Argument = StepDetail::Argument;
using Table = StepDetail::Table;

// Repeats one record n times as a JSON array: `records(2, "1")` gives "[1,1]", and a count of zero
// gives "[]".
std::string records(int n, const std::string& each) {
    std::string out = "[";
    for (int i = 0; i < n; ++i) {
        out += (i ? "," : "") + each;
    }
    return out + "]";
}

TEST(StepDetailTest, ArgumentPairs) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Argument> pairs;
    };
    // An object gives one pair per key, sorted. Top-level strings lose their quotes, while nested
    // values stay compact JSON with theirs. Anything else becomes a single pair with an empty
    // name, its runs of white space reduced to single spaces.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"empty object", " {} ", {}},
        {"sorted keys", R"({"b":1,"a":"x"})", {{"a", "x"}, {"b", "1"}}},
        {"values",
         R"({"f":146520000.0,"g":2.5,"t":true,"n":null,"l":["a","b"],"o":{"z":1,"a":"x/y"}})",
         {{"f", "146520000"},
          {"g", "2.5"},
          {"l", R"(["a","b"])"},
          {"n", "null"},
          {"o", R"({"a":"x/y","z":1})"},
          {"t", "true"}}},
        {"not JSON", "tune  to 7\n  MHz", {{"", "tune to 7 MHz"}}},
        {"an array", "[1,\n  2]", {{"", "[1, 2]"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StepDetail::argumentPairs(c.text), c.pairs);
    }
}

TEST(StepDetailTest, ResultForms) {
    // Arguments of "{}" count as none, so there is no JSON to offer either.
    const StepDetail none("{}", "", "");
    EXPECT_TRUE(std::holds_alternative<StepDetail::None>(none.result));
    EXPECT_TRUE(none.arguments.empty());
    EXPECT_EQ(none.argumentsJSON(), "");
    EXPECT_FALSE(none.hasJSON());

    struct Case {
        const char* name;
        std::string text, json;
        std::string shown; // the text form
    };
    // The JSON is shown only when the text is empty. In the last row the text loses its outer
    // blank lines and trailing white space, and three blank lines shrink to one, but the tab that
    // indents "bar" stays.
    const std::vector<Case> cases = {
        {"empty array falls to the text", "nothing found", "[]", "nothing found"},
        {"record and number", "", R"([{"a":1},2])", R"([{"a":1},2])"},
        {"object with two keys", "", R"({"b":[1],"a":2})", R"({"a":2,"b":[1]})"},
        {"object, no text", "", R"( {"tuned":true} )", R"({"tuned":true})"},
        {"not JSON", "", "oops", "oops"},
        {"compacted text", "\n\nfoo  \n\n\n\n\tbar\t\n\n", "", "foo\n\n\tbar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StepDetail d("", c.text, c.json);
        // Must be an assert, since `std::get` throws when the variant holds another form.
        ASSERT_TRUE(std::holds_alternative<std::string>(d.result));
        EXPECT_EQ(std::get<std::string>(d.result), c.shown);
    }
    // The list of records sits under the object's only key and is still found. With a second key
    // beside it the object is no table, as the refused cases further down show.
    const StepDetail both(R"({"band":"2m"})", "2 bands", R"({"bands":[{"name":"2m"},{"name":"70cm"}]})");
    ASSERT_TRUE(std::holds_alternative<Table>(both.result)) << "a list of records wins over the text";
    EXPECT_EQ(std::get<Table>(both.result).rows, (std::vector<std::vector<std::string>>{{"2m"}, {"70cm"}}));
    EXPECT_EQ(both.argumentsJSON(), "{\n  \"band\": \"2m\"\n}");
    EXPECT_TRUE(both.hasJSON());
}

TEST(StepDetailTest, TablesChooseColumnsAndCutRows) {
    struct Case {
        const char* name;
        std::string json;
        std::vector<std::string> columns;
        std::vector<std::string> firstRow;
        int64_t more;
    };
    // Columns run in a fixed order: label or name, frequency, the other keys sorted, then prose
    // such as description or text. An id leads only when there is no label. Keys ending in "hz"
    // take the heading "frequency", and underscores become spaces. At most eight rows are kept, so
    // twenty records leave 20 - 8 = 12 in `more`.
    const std::vector<Case> cases = {
        {"label wins, id unused, prose last",
         records(1,
                 R"({"id":"b1","label":"Airband","center_hz":120000000,"snr_db":12.5,"description":"air"})"),
         {"label", "frequency", "snr db"},
         {"Airband", "120.000 MHz", "12.5"},
         0},
        {"others sorted, prose after",
         records(1, R"({"id":"x","zeta":1,"text":"t"})"),
         {"id", "zeta", "text"},
         {"x", "1", "t"},
         0},
        {"name, frequency, mode",
         records(1, R"({"mode":"nfm","hz":146520000,"name":"calling","z":1})"),
         {"name", "frequency", "mode"},
         {"calling", "146.520 MHz", "nfm"},
         0},
        {"a nested value in any record is never a column",
         R"([{"name":"a","tags":"x","gain":1},{"name":"b","tags":["y"],"gain":2}])",
         {"name", "gain"},
         {"a", "1"},
         0},
        {"only the first record's keys; a missing key is empty",
         R"([{"name":"a","power_db":-3},{"name":"b","later":1}])",
         {"name", "power db"},
         {"a", "-3"},
         0},
        {"twenty records", records(20, R"({"name":"n"})"), {"name"}, {"n"}, 12},
        {"eight records", records(8, R"({"name":"n"})"), {"name"}, {"n"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = StepDetail::table(c.json);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->columns, c.columns);
        ASSERT_FALSE(t->rows.empty());
        EXPECT_EQ(t->rows.front(), c.firstRow);
        EXPECT_LE(t->rows.size(), 8u);
        EXPECT_EQ(t->more, c.more);
    }
    EXPECT_EQ(StepDetail::table(records(20, R"({"name":"n"})"))->moreWords(), "\u2026 12 more");
    EXPECT_EQ(StepDetail::table(records(8, R"({"name":"n"})"))->moreWords(), std::nullopt);
    // A key missing from a later record leaves an empty cell, so the row keeps its width, and
    // "later" gets no column because the first record lacks it.
    const auto second = StepDetail::table(R"([{"name":"a","power_db":-3},{"name":"b","later":1}])");
    EXPECT_EQ(second->rows[1], (std::vector<std::string>{"b", ""}));
    // One element that isn't a record spoils the whole list, and a record with only nested values
    // leaves no column to show.
    for (const char* refused : {"", "[]", "[1]", R"([{"a":1},2])", R"({"a":[{"x":1}],"b":1})",
                                R"([{"l":[1]}])", "not json", "{\"a\":\"\xff\"}"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(StepDetail::table(refused));
    }
}

// Cut toward zero only inside 0 to 10^15, so nothing out of range is cast.
TEST(StepDetailTest, FrequencyCells) {
    struct Case {
        const char* value;
        const char* cell;
    };
    // Megahertz keep at least three decimals and more when needed, as in 146.5125. 1500.7 is cut
    // to 1500 and shown as 1.5 kHz. 999999999999999.9 is still inside the range and rounds up only
    // in the display, while 1e15, negative numbers and values that aren't numbers appear as plain
    // scalars.
    const std::vector<Case> cases = {
        {"146512500", "146.5125 MHz"},
        {"146512000", "146.512 MHz"},
        {"146520000", "146.520 MHz"},
        {"455000", "455.0 kHz"},
        {"999", "999 Hz"},
        {"1500.7", "1.5 kHz"},
        {"-5", "-5"},
        {"\"146.52\"", "146.52"},
        {"1e15", "1e+15"},
        {"999999999999999.9", "1000000.000 GHz"},
        {"1e300", "1e+300"},
        {"null", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The value is pasted in as raw JSON, so null and the quoted string reach the cell with
        // their own types.
        const auto t = StepDetail::table(std::string(R"([{"frequency_hz":)") + c.value + "}]");
        ASSERT_TRUE(t);
        EXPECT_EQ(t->rows.at(0).at(0), c.cell);
    }
}

} // namespace
} // namespace corvane::app
