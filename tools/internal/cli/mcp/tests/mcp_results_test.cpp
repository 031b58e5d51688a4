/*
 * Checks how tool answers and failures are put into words for the MCP client. The tests call the
 * result builders directly, with no server or daemon. Successful answers carry an optional prose
 * block followed by JSON, while an error is one block of text with the error mark set.
 */
#include "internal/cli/mcp/McpResults.hpp"

#include <corvane/v1/control.pb.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::tools::cli {
namespace {

TEST(McpResults, ProseBlockEndsInOneNewlineAndIsLeftOutWhenEmpty) {
    struct Case {
        const char* prose;
        size_t blocks;
        const char* first;
    };
    // Trailing newlines are cut before the emptiness check, so "\n\n" counts as no prose and
    // leaves the JSON as the sole block.
    const Case cases[] = {
        {"", 1, "{}"}, {"\n\n", 1, "{}"}, {"tuned", 2, "tuned\n"}, {"tuned\n\n\n", 2, "tuned\n"}};
    for (const Case& c : cases) {
        const mcp::ToolResult r = jsonResult(c.prose, "{}");
        ASSERT_EQ(r.content.size(), c.blocks) << c.prose;
        EXPECT_EQ(r.content.front().text, c.first);
        EXPECT_EQ(r.content.back().text, "{}");
        EXPECT_FALSE(r.isError);
    }
}

TEST(McpResults, CompositeJoinsPartsInOrderWithNullsAndFiniteNumbers) {
    v1::Channel ch;
    ch.set_channel_id("chan_1");
    ch.set_squelch_db(-40);
    // JSON has no NaN, so peak must come out as null while -50.5 stays a number.
    nlohmann::ordered_json meter = {{"peak", std::numeric_limits<double>::quiet_NaN()}, {"avg", -50.5}};
    auto json = composite({{"channel", &ch},
                           {"sink", CompositePart()},
                           {"meter", meter},
                           {"raw", JSONText{"[1,2]"}},
                           {"none", static_cast<const google::protobuf::Message*>(nullptr)}});
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(*json, R"({"channel":{"channelId":"chan_1","squelchDb":-40},"sink":null,)"
                     R"("meter":{"peak":null,"avg":-50.5},"raw":[1,2],"none":null})");
}

TEST(McpResults, PersonFacingForms) {
    const Error daemon = Error::daemon(DaemonError{"FREQ_OUT_OF_RANGE", "too high", "dev_1", {}});
    EXPECT_EQ(personFacing(daemon), "too high (dev_1) [FREQ_OUT_OF_RANGE]");
    // With no device id the brackets for it vanish as well: "busy [BUSY]", not "busy () [BUSY]".
    EXPECT_EQ(personFacing(Error::daemon(DaemonError{"BUSY", "busy", "", {}})), "busy [BUSY]");
    EXPECT_EQ(personFacing(Error::exit(2, "bad flag")), "bad flag");
    EXPECT_EQ(personFacing(Error::text("plain")), "plain");
    const mcp::ToolResult r = toolError(daemon);
    EXPECT_TRUE(r.isError);
    ASSERT_EQ(r.content.size(), 1u);
    EXPECT_EQ(r.content[0].text, "too high (dev_1) [FREQ_OUT_OF_RANGE]");
}

} // namespace
} // namespace corvane::tools::cli
