/*
 * Checks how the model's JSON arguments for the app's view tools become a typed request or an
 * error message. The parse table wraps each expected result in the same variant that parse
 * returns, so a comparison covers which alternative came back as well as its contents. Separate
 * tests cover bands from the built-in plan and the answers written back.
 */
#include "CorvaneClient/Assistant/AppViewTools.hpp"
#include "CorvaneClient/Plan/Bands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

using Parsed = std::variant<AppViewTools::Request, ViewToolError>;

// Turns a request into the outer variant, so that a table row can hold either outcome in one
// field.
Parsed ok(AppViewTools::Request r) {
    return r;
}
Parsed no(std::string message) {
    return ViewToolError{std::move(message)};
}

// Blank arguments count as an empty object, so the error names the missing field and not bad JSON.
// The arguments are checked before the tool name: Show_Band with "[1]" is faulted for its
// arguments, and only with "{}" for its name.
TEST(AppViewToolParseTest, ReadsAndChecksTheModelsArguments) {
    struct Case {
        const char* tool;
        std::string arguments;
        Parsed parsed;
    };
    // Place values ignore case, though tool names do not. Giving band together with to_hz is
    // refused even when to_hz is null, so a key's presence counts and not its value. A separate
    // part overrides the one in the link, which turns job_1/2 with part 3 into part 3. The highest
    // part accepted is 999999999; 1e9 is one too many. The text quoted for a blank recording is
    // untrimmed, hence the double space in that message.
    const std::vector<Case> cases = {
        // The arguments first, then the name.
        {"show_band", "", no("give a band, or from_hz and to_hz as whole numbers of Hz")},
        {"select_recording", "  ", no("recording must be the recording's id")},
        {"show_place", "", no("place must be radio or library")},
        {"show_band", "[1]", no("the arguments to show_band are not a JSON object")},
        {"Show_Band", "[1]", no("the arguments to Show_Band are not a JSON object")},
        {"Show_Band", "{}", no("the app has no view tool named Show_Band")},
        // show_place
        {"show_place", R"({"place":"Radio"})", ok(AppViewTools::ShowPlace{ViewPlace::radio})},
        {"show_place", R"({"place":"LIBRARY"})", ok(AppViewTools::ShowPlace{ViewPlace::library})},
        {"show_place", R"({"place":"settings"})", no("place must be radio or library")},
        {"show_place", R"({"place":1})", no("place must be radio or library")},
        // show_band by range
        {"show_band", R"({"from_hz":99500000,"to_hz":100500000})",
         ok(AppViewTools::ShowRange{99'500'000, 100'500'000, "99.500 MHz to 100.500 MHz", 0})},
        {"show_band", R"({"from_hz":144000000.5,"to_hz":146000000})",
         no("give a band, or from_hz and to_hz as whole numbers of Hz")},
        {"show_band", R"({"from_hz":-1,"to_hz":146000000})",
         no("give a band, or from_hz and to_hz as whole numbers of Hz")},
        {"show_band", R"({"from_hz":1,"to_hz":1e15})",
         no("give a band, or from_hz and to_hz as whole numbers of Hz")},
        {"show_band", R"({"from_hz":1,"to_hz":1e300})",
         no("give a band, or from_hz and to_hz as whole numbers of Hz")},
        {"show_band", R"({"from_hz":"1","to_hz":2})",
         no("give a band, or from_hz and to_hz as whole numbers of Hz")},
        {"show_band", R"({"from_hz":5,"to_hz":5})", no("from_hz must be below to_hz")},
        {"show_band", R"({"from_hz":6,"to_hz":5})", no("from_hz must be below to_hz")},
        // show_band by name
        {"show_band", R"({"band":"2m","to_hz":null})", no("give a band or from_hz and to_hz, not both")},
        {"show_band", R"({"band":2})", no("band must be a string")},
        {"show_band", R"({"band":null})", no("band must be a string")},
        {"show_band", R"({"band":"no such band"})",
         no("no band is named no such band; list_bands gives the names")},
        // select_recording
        {"select_recording", R"({"recording":"corv://recordings/job_1/2"})",
         ok(AppViewTools::SelectRecording{"job_1", 2})},
        {"select_recording", R"({"recording":"corv://recordings/job_1/2","part":3})",
         ok(AppViewTools::SelectRecording{"job_1", 3})},
        {"select_recording", R"({"recording":" \tjob_1 "})",
         ok(AppViewTools::SelectRecording{"job_1", std::nullopt})},
        {"select_recording", R"({"recording":"corv://recordings/job_1"})",
         ok(AppViewTools::SelectRecording{"job_1", std::nullopt})},
        {"select_recording", R"({"recording":"a/b"})", no("a/b is not a recording's id")},
        {"select_recording", R"({"recording":" "})", no("  is not a recording's id")},
        {"select_recording", R"({"recording":""})", no(" is not a recording's id")},
        {"select_recording", R"({"recording":7})", no("recording must be the recording's id")},
        {"select_recording", R"({"recording":"job_1","part":0})", no("part must be a whole number from 1")},
        {"select_recording", R"({"recording":"job_1","part":1.5})", no("part must be a whole number from 1")},
        {"select_recording", R"({"recording":"job_1","part":"2"})", no("part must be a whole number from 1")},
        {"select_recording", R"({"recording":"job_1","part":null})",
         no("part must be a whole number from 1")},
        {"select_recording", R"({"recording":"job_1","part":1e9})", no("part must be a whole number from 1")},
        {"select_recording", R"({"recording":"job_1","part":999999999})",
         ok(AppViewTools::SelectRecording{"job_1", 999'999'999})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        EXPECT_EQ(AppViewTools::parse(c.tool, c.arguments), c.parsed);
    }
}

// The expected range is read from the band plan itself, so an edit to the band's edges or name
// does not break this test as long as some band keeps the alias 2m.
TEST(AppViewToolParseTest, ABandIsFoundByItsNameOrAliasWithoutCaseOrBlanks) {
    const std::vector<Band>& plan = Bands::builtIn();
    // An empty plan would make the search below fail with no hint of the cause, so the loading
    // problem is printed here.
    ASSERT_FALSE(plan.empty()) << Bands::loadProblem().value_or("");
    const auto twoMetres = std::find_if(plan.begin(), plan.end(), [](const Band& b) {
        return std::find(b.aliases.begin(), b.aliases.end(), "2m") != b.aliases.end();
    });
    // This has to be an ASSERT: the iterator is dereferenced next, which is undefined for end().
    ASSERT_NE(twoMetres, plan.end());
    // The last field is half the band's channel width. A range given in Hz carries 0 there, as the
    // table above shows.
    const Parsed want = AppViewTools::ShowRange{twoMetres->minHz, twoMetres->maxHz, twoMetres->name,
                                                twoMetres->channelWidthHz(plan) / 2};
    EXPECT_EQ(AppViewTools::parse("show_band", R"({"band":"2 M"})"), want);
    EXPECT_EQ(AppViewTools::parse("show_band", R"({"band":"2m"})"), want);
}

// Keys come out sorted whatever order they were given in, the whole number 2.0 is written as 2,
// and the slash is not escaped.
TEST(AppViewToolParseTest, AnswersWriteTheirFactsThroughTheJSONValue) {
    EXPECT_EQ(ViewToolAnswer::encode({{"place", "library"}, {"recording", "a/b"}, {"part", 2.0}}),
              R"({"part":2,"place":"library","recording":"a/b"})");
    // An error turned into an answer keeps its message, has an empty second field and sets the
    // last one to true.
    EXPECT_EQ(ViewToolError{"x"}.answer(), (ViewToolAnswer{"x", "", true}));
}

} // namespace
} // namespace corvane::app
