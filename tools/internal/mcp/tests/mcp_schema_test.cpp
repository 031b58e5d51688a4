/*
 * Pins down how one field list becomes both the JSON schema a tool publishes and the check its
 * arguments must pass. The first two tests feed deriveSchema and compare the schema it builds; the
 * last runs a table of argument texts through checkArguments and compares the sentence that comes
 * back. The same record() serves the schema and the checker, so the two can be read side by side.
 */
#include "internal/mcp/Schema.hpp"

#include <gtest/gtest.h>

namespace corvane::tools::mcp {
namespace {

// Holds one field of each kind the tests use. The trailing false makes "frequency" required; the
// others omit that value and so may be left out.
const Fields& record() {
    static const Fields f = {
        {"frequency", FieldKind::Text, "where", false},
        {"lines", FieldKind::Count, "how many"},
        {"bins", FieldKind::Uint32, "bins"},
        {"duration_s", FieldKind::Number, "seconds"},
        {"keep", FieldKind::Flag, "keep it"},
        {"tags", FieldKind::Words, "tags"},
    };
    return f;
}

TEST(McpSchema, DerivedSchemaKeepsFieldOrderAndNamesTheRequired) {
    const Json schema = deriveSchema(record());
    // The dumped text is compared, so the order of keys counts too: "frequency", "lines" and
    // "bins" must come out as declared, not sorted.
    EXPECT_EQ(schema.dump(),
              R"({"type":"object","properties":{"frequency":{"type":"string","description":"where"},)"
              R"("lines":{"type":"integer","description":"how many"},)"
              R"("bins":{"type":"integer","minimum":0,"maximum":4294967295,"description":"bins"},)"
              R"("duration_s":{"type":"number","description":"seconds"},)"
              R"("keep":{"type":"boolean","description":"keep it"},)"
              R"("tags":{"type":["null","array"],"items":{"type":"string"},"description":"tags"}},)"
              R"("required":["frequency"],"additionalProperties":false})");
}

// With no required field the key is absent, not an empty array, while an empty field list still
// yields "properties" as an empty object.
TEST(McpSchema, NoRequiredKeyWhenEverythingMayBeLeftOut) {
    const Json schema = deriveSchema({{"tag", FieldKind::Text, "t"}});
    EXPECT_FALSE(schema.contains("required"));
    EXPECT_EQ(deriveSchema({})["properties"], Json::object());
}

TEST(McpSchema, CheckerExplainsInOneSentence) {
    struct Case {
        const char* arguments;
        const char* why; // empty: accepted
    };
    // Null arguments count as an empty object, so both fail only on the missing "frequency", but
    // an array is refused outright. A whole number written as 30.0 passes as an integer and 2.5
    // does not. Count takes -3, whereas Uint32 stops at 0 and 4294967295. Items are numbered from
    // 0, so the 2 in ["a",2] is item 1.
    const Case cases[] = {
        {R"({"frequency":"146.52"})", ""},
        {"null", "missing property \"frequency\", which is required"},
        {"{}", "missing property \"frequency\", which is required"},
        {"[]", "the arguments must be an object, not array"},
        {R"({"frequency":146.52})", "\"frequency\" must be a string, not number"},
        {R"({"frequency":"1","extra":1})", "unexpected property \"extra\"; this tool takes no such argument"},
        {R"({"frequency":"1","lines":2.5})", "\"lines\" must be an integer, not number"},
        {R"({"frequency":"1","lines":30.0})", ""},
        {R"({"frequency":"1","lines":-3})", ""},
        {R"({"frequency":"1","bins":-1})", "\"bins\" must be between 0 and 4294967295, not -1"},
        {R"({"frequency":"1","bins":4294967296})",
         "\"bins\" must be between 0 and 4294967295, not 4294967296"},
        {R"({"frequency":"1","bins":4294967295})", ""},
        {R"({"frequency":"1","bins":"5"})", "\"bins\" must be an integer, not string"},
        {R"({"frequency":"1","duration_s":"5"})", "\"duration_s\" must be a number, not string"},
        {R"({"frequency":"1","duration_s":5})", ""},
        {R"({"frequency":"1","keep":1})", "\"keep\" must be a boolean, not integer"},
        {R"({"frequency":"1","tags":null})", ""},
        {R"({"frequency":"1","tags":["a","b"]})", ""},
        {R"({"frequency":"1","tags":"a"})", "\"tags\" must be an array of strings or null, not string"},
        {R"({"frequency":"1","tags":["a",2]})", "\"tags\" item 1 must be a string, not integer"},
        {R"({"frequency":null})", "\"frequency\" must be a string, not null"},
    };
    for (const Case& c : cases) {
        const auto why = checkArguments(record(), Json::parse(c.arguments));
        // An accepted case returns no sentence, which value_or turns into the table's empty
        // string.
        EXPECT_EQ(why.value_or(""), c.why) << c.arguments;
    }
}

} // namespace
} // namespace corvane::tools::mcp
