/*
 * Checks the path a tool result takes to the model. splitResult parts a server's content into text
 * and JSON, forModel joins the two again, quoted if the tool can carry text from the air, and
 * modelContent cuts what is too long. The last test builds a Tools over a fake radio with seven
 * declared views, checks which are dropped and in what order the rest are listed, then calls tune
 * on it and closes it.
 */
#include "FakeRadio.hpp"
#include "internal/assistant/Json.hpp"
#include "internal/assistant/Tools.hpp"

#include <gtest/gtest.h>

namespace corvane::tools::assistant {
namespace {

using J = nlohmann::json;

// The image block is added after the texts in every case, even when there are none, so each case
// also checks that content other than text adds nothing to the split.
J result(std::vector<std::string> texts, bool isError = false) {
    J content = J::array();
    for (auto& t : texts) {
        content.push_back({{"type", "text"}, {"text", t}});
    }
    content.push_back({{"type", "image"}, {"data", "AAAA"}, {"mimeType", "image/png"}});
    return {{"content", content}, {"isError", isError}};
}

TEST(SplitResult, TextAndJSON) {
    struct Case {
        J result;
        ToolResult want;
    };
    // JSON is taken out only if it parses. "Tuned\n" and "{\"a\":1}\n" part into text and JSON,
    // each without its trailing newline, while "[not json\n" stays text and is joined to the block
    // before it.
    const Case cases[] = {
        {result({"{\"a\":1}"}), {"", "{\"a\":1}", false}},
        {result({"Tuned\n", "{\"a\":1}\n"}), {"Tuned", "{\"a\":1}", false}},
        {result({"list:\n", "[not json\n"}), {"list:\n[not json", "", false}},
        {result({"one ", "two\n\n"}, true), {"one two", "", true}},
        {result({}), {"", "", false}},
    };
    for (const auto& c : cases) {
        const ToolResult got = splitResult(c.result);
        EXPECT_EQ(got.text, c.want.text) << c.result.dump();
        EXPECT_EQ(got.json, c.want.json) << c.result.dump();
        EXPECT_EQ(got.isError, c.want.isError) << c.result.dump();
    }
}

TEST(ModelContent, QuotesReceivedTextAndCutsOnACharacter) {
    const std::string prefix(kReceivedPrefix);
    EXPECT_EQ(forModel("get_state", {"", "{\"a\":1}", false}), "{\"a\":1}");
    // The text's trailing newlines are reduced to the single one that parts it from the JSON.
    EXPECT_EQ(forModel("tune", {"Tuned\n\n", "{}", false}), "Tuned\n{}");
    EXPECT_EQ(forModel("query_records", {"failed", "", true}), "failed");
    // Text and JSON are joined first and then quoted together as one JSON string, so the newline
    // and the inner quotes come out escaped.
    EXPECT_EQ(forModel("get_recording", {"one", "{\"records\":[]}", false}),
              prefix + "\"one\\n{\\\"records\\\":[]}\"");
    // A lone 0xFF from the air does not break the quoting.
    const std::string odd = forModel("query_records", {std::string("x\xFFy"), "", false});
    EXPECT_TRUE(J::accept(odd.substr(prefix.size()))) << odd;

    const std::string big(40000, 'r');
    // The limit counts the bytes before quoting: 32768 letters remain inside the quotes, and the
    // note about the cut stands outside them.
    const std::string cut = forModel("query_records", {big, "", false});
    EXPECT_EQ(cut, prefix + "\"" + std::string(32768, 'r') + "\"\n(result cut at 32 KB; ask for fewer)");
    // A two-byte letter across the limit is dropped whole.
    const std::string letters = std::string(32767, 'a') + "\xC3\xA9" + "tail";
    // The letter takes bytes 32768 and 32769. Cutting at 32768 would leave half of it, so the text
    // ends at 32767.
    const std::string shaped = modelContent({letters, "", false}, false);
    EXPECT_EQ(shaped, std::string(32767, 'a') + "\n(result cut at 32 KB; ask for fewer)");
}

TEST(Tools, ViewToolsAreCheckedAndUndoComesLast) {
    testing::FakeRadio radio;
    google::protobuf::RepeatedPtrField<v1::ViewTool> views;
    const auto view = [&](const std::string& name, const std::string& schema) {
        auto* v = views.Add();
        v->set_name(name);
        v->set_description("d " + name);
        v->set_input_schema_json(schema);
    };
    view("show_chart", "{\"type\":\"object\",\"properties\":{\"x\":{}}}");
    view("tune", "");
    view("undo", "");
    view("has blank", "");
    view(std::string(65, 'a'), "");
    view("show_chart", "");
    view("pick", "not json");
    auto made = Tools::create(Context(), radio.server(), views);
    ASSERT_TRUE(made.ok()) << made.error().message();
    Tools& t = **made;
    EXPECT_EQ(t.dropped(),
              (std::vector<std::string>{
                  "tune: a client cannot take the name of a radio tool or undo",
                  "undo: a client cannot take the name of a radio tool or undo",
                  "\"has blank\": a tool name is 1 to 64 letters, digits, _ or -",
                  "\"" + std::string(65, 'a') + "\": a tool name is 1 to 64 letters, digits, _ or -",
                  "show_chart: declared twice",
              }));
    std::vector<std::string> names;
    for (const auto& d : t.defs()) {
        names.push_back(d.name);
    }
    ASSERT_GE(names.size(), 3u);
    // Views keep their declared order after the radio's own tools, with undo behind them. The
    // counting from the end holds however many tools the radio has.
    EXPECT_EQ(names.back(), "undo");
    EXPECT_EQ(names[names.size() - 3], "show_chart");
    EXPECT_EQ(names[names.size() - 2], "pick");
    // A schema that does not parse is replaced by a plain object schema; the view itself is kept
    // and is not listed as dropped.
    EXPECT_EQ(t.defs()[names.size() - 2].inputSchema, "{\"type\":\"object\"}");
    EXPECT_EQ(t.instructions(), "Tools of a fake radio.");
    EXPECT_FALSE(t.isWrite("get_state"));
    EXPECT_TRUE(t.isWrite("tune"));
    EXPECT_TRUE(t.isWrite("undo"));
    EXPECT_FALSE(t.isWrite("show_chart"));
    EXPECT_TRUE(t.isView("pick"));

    const ToolResult tuned = t.call(Context(), "tune", "{\"frequency\":\"446.1625\"}");
    EXPECT_FALSE(tuned.isError) << tuned.text;
    EXPECT_EQ(tuned.text, "Tuned chan_1");
    EXPECT_TRUE(J::parse(tuned.json).contains("channel"));
    const ToolResult refused = t.call(Context(), "tune", "{\"frequency\":\"busy\"}");
    EXPECT_TRUE(refused.isError);
    EXPECT_NE(refused.text.find("take_over"), std::string::npos);
    const ToolResult unknown = t.call(Context(), "nosuch", "{}");
    EXPECT_TRUE(unknown.isError);
    t.close();
}

} // namespace
} // namespace corvane::tools::assistant
