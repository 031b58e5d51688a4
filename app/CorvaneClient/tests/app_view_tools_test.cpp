/*
 * Checks the answers given to an assistant's calls that move the window, and the tool declarations
 * the model reads. A range request is fitted to the radio's capture and yields both a fit and an
 * answer, and the two must agree: no fit means an error answer without JSON. The other answers are
 * built from ids and names alone. The declarations are parsed as JSON and compared with the
 * expected properties, so a slip in a hand-written schema shows up here.
 */
#include "CorvaneClient/Assistant/AppViewTools.hpp"
#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "EnvironmentLocale.hpp"

#include <corvane/v1/ai.pb.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <clocale>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

using corvane::app::testing::kLocaleSet;

// Builds expected texts with the naming helper for bookmarks, so they follow its number of
// decimals. The case "inside" spells its frequencies out instead, which pins the format itself.
std::string toolWords(uint64_t hz) {
    return BookmarkNaming::frequencyWords(hz);
}

TEST(AppViewToolsTest, ShowRangeFitsTheCapture) {
    ASSERT_TRUE(kLocaleSet);
    constexpr uint64_t top = std::numeric_limits<uint64_t>::max();
    struct Case {
        const char* name;
        // Both ends are widened by the pad before the range is cut to the capture.
        uint64_t low, high, pad;
        // Without a centre, or with a rate of 0, there is no capture and the answer says that no
        // radio is open.
        std::optional<uint64_t> centre;
        uint64_t rate;
        // Empty when the request must be refused. Otherwise it lists the span, the focus, the
        // shown range and whether all of the request fits.
        std::optional<ViewWindow::Fit> fit;
        // An empty text or JSON here means that the case leaves it unchecked, not that the answer
        // must be empty.
        std::string text;
        std::string json;
    };
    // The capture is the centre plus and minus half the rate: 100 MHz with a rate of 2 MHz gives
    // 99 to 101 MHz.
    const std::string capture = toolWords(99'000'000) + " to " + toolWords(101'000'000);
    // The narrowest view is 64 of the 2048 bins, which at 2 MHz is 62,500 Hz, so a 10 kHz request
    // grows by equal amounts around 100.005 MHz. Near 2^64 the sums must stop at the top instead
    // of wrapping: top - 10 less a pad of 5 up to top has its middle at top - 8, and the 125 Hz
    // window around it is pushed down to end at top. A range that only touches the capture's edge
    // has no width inside it and is refused.
    const std::vector<Case> cases = {
        {"inside", 99'500'000, 100'500'000, 0, 100'000'000, 2'000'000,
         ViewWindow::Fit{1'000'000, 100'000'000, {99'500'000, 100'500'000}, true},
         "The waterfall shows 99.500 MHz to 100.500 MHz.",
         R"({"from_hz":99500000,"place":"radio","span_hz":1000000,"to_hz":100500000,"whole":true})"},
        {"partly outside", 100'800'000, 101'400'000, 0, 100'000'000, 2'000'000,
         ViewWindow::Fit{200'000, 100'900'000, {100'800'000, 101'000'000}, false},
         "The waterfall shows 100.800 MHz to 101.000 MHz. The radio captures " + capture +
             ", so that is all of x to y it can show without a retune.",
         R"({"from_hz":100800000,"place":"radio","span_hz":200000,"to_hz":101000000,"whole":false})"},
        {"narrow, raised to 64 bins", 100'000'000, 100'010'000, 0, 100'000'000, 2'000'000,
         ViewWindow::Fit{62'500, 100'005'000, {99'973'750, 100'036'250}, true},
         "The waterfall shows " + toolWords(99'973'750) + " to " + toolWords(100'036'250) + ".", ""},
        {"a pad of 2^64-1 shows the whole capture", 100'000'000, 100'010'000, top, 100'000'000, 2'000'000,
         ViewWindow::Fit{2'000'000, 100'000'000, {99'000'000, 101'000'000}, true},
         "The waterfall shows " + capture + ".", ""},
        {"a range up to 2^64-1", 100'500'000, top, 1'000, 100'000'000, 2'000'000,
         ViewWindow::Fit{501'000, 100'749'500, {100'499'000, 101'000'000}, false}, "", ""},
        {"a capture at the top of 64 bits", top - 10, top, 5, top - 1'000, 4'000,
         ViewWindow::Fit{125, top - 8, {top - 125, top}, true}, "", ""},
        {"touching the edge", 101'000'000, 101'500'000, 0, 100'000'000, 2'000'000, std::nullopt,
         "x to y is outside what the radio is capturing (" + capture +
             "), and the waterfall shows only that. Tune the radio there to see it; tune asks first when "
             "someone "
             "else is using the radio.",
         ""},
        {"low equals high", 100'000'000, 100'000'000, 0, 100'000'000, 2'000'000, std::nullopt, "", ""},
        {"no capture", 1, 2, 0, std::nullopt, 2'000'000, std::nullopt,
         "No radio is open, so there is no waterfall to move; tune opens one on x to y.", ""},
        {"rate 0", 1, 2, 0, 100, 0, std::nullopt,
         "No radio is open, so there is no waterfall to move; tune opens one on x to y.", ""},
    };
    for (const Case& c : cases) {
        const auto [answer, fit] = AppViewTools::showRange(c.low, c.high, "x to y", c.pad, c.centre, c.rate, 2048);
        EXPECT_EQ(fit.has_value(), c.fit.has_value()) << c.name;
        // An answer is an error exactly when there is no range to show.
        EXPECT_EQ(answer.isError, !c.fit.has_value()) << c.name;
        if (!c.text.empty()) {
            EXPECT_EQ(answer.text, c.text) << c.name;
        }
        if (!c.json.empty()) {
            EXPECT_EQ(answer.json, c.json) << c.name;
        }
        // A refused request must carry no JSON. The test on both sides also keeps a mismatch,
        // already reported above, from reading an empty optional below.
        if (!fit || !c.fit) {
            EXPECT_EQ(answer.json, "") << c.name;
            continue;
        }
        EXPECT_EQ(fit->spanHz, c.fit->spanHz) << c.name;
        EXPECT_EQ(fit->whole, c.fit->whole) << c.name;
        EXPECT_EQ(fit->focusHz, c.fit->focusHz) << c.name;
        EXPECT_EQ(fit->shown, c.fit->shown) << c.name;
        // Whatever the numbers, the shown range lies inside the capture and is the span wide.
        const HzRange cap = ViewWindow::span(*c.centre, c.rate);
        EXPECT_GE(fit->shown.lower, cap.lower) << c.name;
        EXPECT_LE(fit->shown.upper, cap.upper) << c.name;
        EXPECT_LE(fit->shown.upper - fit->shown.lower, fit->spanHz) << c.name;
    }
}

// A named band is followed by its frequencies in brackets, so "2m" can be checked against the
// numbers behind it.
TEST(AppViewToolsTest, NamesAndOtherAnswers) {
    auto [answer, fit] = AppViewTools::showRange(144'000'000, 146'000'000, "2m", 0, std::nullopt, 0, 2048);
    EXPECT_EQ(answer.text, "No radio is open, so there is no waterfall to move; tune opens one on 2m (" +
                               toolWords(144'000'000) + " to " + toolWords(146'000'000) + ").");
    // The JSON is compared as text, so the order of keys and the spacing count. The "part" key
    // appears only when a part was given.
    EXPECT_EQ(AppViewTools::selected("rec_1", std::nullopt, "Tower"),
              (ViewToolAnswer{"The Library shows the recording on Tower.",
                              R"({"place":"library","recording":"rec_1"})", false}));
    EXPECT_EQ(AppViewTools::selected("rec_1", 2, "446.0062"),
              (ViewToolAnswer{"The Library shows part 2 of the recording on 446.0062.",
                              R"({"part":2,"place":"library","recording":"rec_1"})", false}));
    // The part decides which thing is missing: without one the recording itself is unknown, with
    // one the recording is there but lacks that part. Each text names the tool that lists the
    // valid choices.
    EXPECT_EQ(AppViewTools::unknownRecording("rec_1", std::nullopt),
              (ViewToolAnswer{"No recording rec_1 is in the Library; find_recordings lists them.", "", true}));
    EXPECT_EQ(AppViewTools::unknownRecording("rec_1", 3),
              (ViewToolAnswer{"Recording rec_1 has no part 3; get_recording lists its parts.", "", true}));
    EXPECT_EQ(AppViewTools::shown(ViewPlace::library),
              (ViewToolAnswer{"The window shows the Library.", R"({"place":"library"})", false}));
    EXPECT_EQ(AppViewTools::shown(ViewPlace::radio),
              (ViewToolAnswer{"The window shows the radio.", R"({"place":"radio"})", false}));
}

// The schemas are hand-written JSON: each must parse, close its object and require what it needs.
TEST(AppViewToolsTest, TheDeclarationsAreTheThreeToolsWithSchemasTheModelCanRead) {
    struct Case {
        const char* name;
        // In alphabetical order, because nlohmann::json keeps object keys sorted whatever order
        // the schema text has.
        std::vector<std::string> properties;
        // A JSON array keeps its order, so this list must match the schema as written.
        std::vector<std::string> required;
    };
    const std::vector<Case> cases = {
        {"show_band", {"band", "from_hz", "to_hz"}, {}},
        {"select_recording", {"part", "recording"}, {"recording"}},
        {"show_place", {"place"}, {"place"}},
    };
    const auto& tools = AppViewTools::declarations();
    // Stops here on a different count, since the loop indexes the tools by the position of each
    // case.
    ASSERT_EQ(tools.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tools[i].name(), c.name);
        EXPECT_FALSE(tools[i].description().empty());
        // With exceptions off, broken JSON gives a discarded value, which is not an object and so
        // fails the next check with the schema text printed.
        const auto schema = nlohmann::json::parse(tools[i].input_schema_json(), nullptr, false);
        ASSERT_TRUE(schema.is_object()) << tools[i].input_schema_json();
        EXPECT_EQ(schema.value("type", ""), "object");
        // The fallback is true, so a schema that leaves the key out fails as well.
        EXPECT_EQ(schema.value("additionalProperties", true), false);
        std::vector<std::string> properties;
        for (const auto& [key, value] : schema.at("properties").items()) {
            properties.push_back(key);
            EXPECT_TRUE(value.contains("type")) << key;
        }
        EXPECT_EQ(properties, c.properties);
        // A schema without "required" reads as an empty list, which is what show_band expects: its
        // range may come as a band or as two frequencies.
        EXPECT_EQ(schema.value("required", std::vector<std::string>{}), c.required);
    }
    // Repeated calls must return the same list, not a fresh copy.
    EXPECT_EQ(&AppViewTools::declarations(), &tools);
}

} // namespace
} // namespace corvane::app
