/*
 * Pins down how host:port texts become endpoints: which are accepted, how a refusal is reported,
 * and that order is kept. Each case goes through parseRTLTCPEndpoints, as a list of one where the
 * value matters and behind a good entry where the refusal does.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CorvaneDaemon/RTLTCPEndpoints.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::daemon {
namespace {

TEST(RTLTCPEndpoints, AcceptsHostAndPort) {
    struct Case {
        std::string text;
        RTLTCPEndpoint expected;
    };
    // The port follows the last colon, so "::1:1234" splits into "::1" and 1234 even without
    // brackets, and brackets are dropped from the host. 1 and 65535 are the ends of the port
    // range.
    const std::vector<Case> cases = {
        {"[::1]:1234", {"::1", 1234}},         {"::1:1234", {"::1", 1234}}, {"h:65535", {"h", 65535}},
        {"radio.local:1", {"radio.local", 1}}, {" h:7", {" h", 7}}, // taken unchanged: trimming is the
                                                                    // environment list's business
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseRTLTCPEndpoints({c.text});
        ASSERT_EQ(parsed.size(), 1u);
        EXPECT_EQ(parsed[0], c.expected);
    }
}

TEST(RTLTCPEndpoints, RefusesWithTheTextAsTarget) {
    for (const std::string text :
         {"h:0", "h:65536", "h:", ":1234", "h", "h:12a", "h:-1", "h:+1", "[]:1", ""}) {
        SCOPED_TRACE(text);
        try {
            // The valid entry in front shows that one bad text refuses the whole list and that the
            // error names that text, not the first.
            parseRTLTCPEndpoints({"good:1", text});
            ADD_FAILURE() << "accepted";
        } catch (const engine::EngineError& error) {
            EXPECT_EQ(error.code(), engine::EngineError::Code::invalidArgument);
            EXPECT_EQ(error.message(), "--rtltcp expects host:port, got \"" + text + "\"");
            EXPECT_EQ(error.target(), text);
        }
    }
}

TEST(RTLTCPEndpoints, KeepsInputOrderAndText) {
    const auto parsed = parseRTLTCPEndpoints({"b:2", "a:1", "[fe80::1]:3"});
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[0].text(), "b:2");
    EXPECT_EQ(parsed[1].text(), "a:1");
    // text() joins host and port without putting the brackets back.
    EXPECT_EQ(parsed[2].text(), "fe80::1:3");
}

} // namespace
} // namespace corvane::daemon
