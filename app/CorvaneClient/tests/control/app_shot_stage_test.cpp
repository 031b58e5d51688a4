/*
 * Checks the stage file that sets up the app for a picture, and the regions file written beside
 * it. Stage text is parsed, decoded into a ShotStage and then validated: malformed text or wrong
 * types give a ControlError, and values out of range a ShotStageError with a fixed message.
 * Reading from disk adds system errors for files that can't be used. The region tests cover the
 * turn from window coordinates to top-left ones and the layout of the written JSON.
 */
#include "CorvaneClient/Control/AppControl.hpp"
#include "CorvaneClient/Control/ShotStage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::app {
namespace {

namespace fs = std::filesystem;

// Runs the same steps on a string that a stage needs before use, without touching the disk. A
// syntax error is rethrown as ControlError, so tests see one type for everything that fails before
// validation.
ShotStage stageOf(const std::string& text) {
    auto parsed = ControlJSON::parse(text);
    if (!parsed.value) {
        throw ControlError(parsed.error);
    }
    ShotStage s = ShotStage::fromJSON(*parsed.value);
    s.validate();
    return s;
}

TEST(ShotStageTest, EmptyStageTakesTheDefaults) {
    const ShotStage s = stageOf("{}");
    EXPECT_EQ(s, ShotStage{});
    // Unset optional members are left out here, not written as null as in the view state. The six
    // keys that remain have plain defaults.
    EXPECT_EQ(
        AppControl::encoded(s),
        R"({"focus_filter":false,"hide_engine_label":false,"on_air":false,"play_part":false,"scan_band":false,"settle":0.0})");
}

TEST(ShotStageTest, ValidationInOrder) {
    // The first failing rule decides the message: settle comes before window, and window before
    // zoom, as the two rows with a double fault show. Negative zero passes because it isn't less
    // than zero. A null settle counts as absent, and unknown keys are ignored.
    const struct {
        const char* text;
        const char* message; // empty: accepted
    } cases[] = {
        {R"({"settle":-0.5})", "settle must be zero or more seconds"},
        {R"({"settle":0})", ""},
        {R"({"settle":-0.0})", ""},
        {R"({"window":{"width":0,"height":10}})", "window needs a positive width and height"},
        {R"({"window":{"width":10,"height":-1}})", "window needs a positive width and height"},
        {R"({"select_part":-1})", "select_part must be 0 or more"},
        {R"({"select_part":0})", ""},
        {R"({"zoom":999})", "zoom is the span shown in Hz, at least 1000"},
        {R"({"zoom":1000})", ""},
        {R"({"zoom":999,"settle":-1})", "settle must be zero or more seconds"},
        {R"({"zoom":999,"window":{"width":0,"height":1}})", "window needs a positive width and height"},
        {R"({"place":"radio","settle":null})", ""},
        {R"({"place":"library","unknown":[1]})", ""},
    };
    for (const auto& c : cases) {
        // An empty message marks a stage that must be accepted.
        if (*c.message == '\0') {
            EXPECT_NO_THROW(stageOf(c.text)) << c.text;
            continue;
        }
        try {
            stageOf(c.text);
            ADD_FAILURE() << c.text;
        } catch (const ShotStageError& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.description(), std::string("stage file refused: ") + c.message);
        }
    }
    // Set directly, since JSON text can't carry a NaN. It needs a check of its own: NaN < 0 is
    // false, so a plain test for negative values would let it pass.
    ShotStage nan;
    nan.settle = std::nan("");
    EXPECT_THROW(nan.validate(), ShotStageError);
}

TEST(ShotStageTest, DecodingFailures) {
    // Nothing is converted to fit: 1 isn't a boolean, "1" isn't a number and "Radio" isn't
    // "radio". A negative zoom already fails here, as the wrong type, so it never reaches the rule
    // about at least 1000.
    for (const char* text :
         {R"({"window":{"width":10}})", R"({"zoom":-5})", R"({"zoom":2.5})", R"({"select_part":1.5})",
          R"({"place":"Radio"})", R"({"on_air":1})", R"({"settle":"1"})", R"([])", R"({"window":[]})"}) {
        EXPECT_THROW(stageOf(text), ControlError) << text;
    }
}

TEST(ShotStageTest, WrittenAndReadBack) {
    ShotStage s;
    s.window = ShotStage::WindowSize{1360, 820};
    s.place = ShotStage::Place::library;
    s.inspector = false;
    s.expandedBand = "2m";
    s.selectBookmark = "Tower";
    s.selectPart = 2;
    s.importCHIRP = "/tmp/a b/c.csv";
    s.settle = 1.5;
    s.onAir = true;
    s.zoom = 200000;
    s.scanBand = true;
    s.playPart = true;
    s.assistant = true;
    s.focusFilter = true;
    s.channelsPicker = "marine";
    s.settings = false;
    s.hideEngineLabel = true;
    // stageOf also validates, so the values above have to obey the rules, for example a zoom of at
    // least 1000.
    EXPECT_EQ(stageOf(AppControl::encoded(s)), s);
    // Slashes and spaces in a path are written as they are, without escapes.
    EXPECT_NE(AppControl::encoded(s).find("\"/tmp/a b/c.csv\""), std::string::npos);
}

TEST(ShotStageTest, FilesBesideTheStage) {
    EXPECT_EQ(ShotStage::regionsURL("/tmp/shot/stage.json"), fs::path("/tmp/shot/regions.json"));
    EXPECT_EQ(ShotStage::pictureURL("/tmp/shot/stage.json"), fs::path("/tmp/shot/window.png"));

    char name[] = "/tmp/corvane-stage-XXXXXX";
    const fs::path dir = ::mkdtemp(name);
    const fs::path file = dir / "stage.json";
    // The temporary stream is destroyed at the end of the statement, so the text is on disk before
    // read opens the file. The same holds for the second write, which also truncates the first.
    std::ofstream(file) << R"({"zoom":999})";
    try {
        ShotStage::read(file);
        ADD_FAILURE();
    } catch (const ShotStageError& e) {
        EXPECT_STREQ(e.what(), "stage file refused: zoom is the span shown in Hz, at least 1000");
    }
    std::ofstream(file) << R"({"place":"library","settle":1})";
    EXPECT_EQ(ShotStage::read(file).place, ShotStage::Place::library);
    // A file that can't be opened is a system error, distinct from a stage that was read and
    // refused.
    EXPECT_THROW(ShotStage::read(dir / "missing.json"), std::system_error);
    // A FIFO in the stage's place fails at once rather than blocking the reader.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_THROW(ShotStage::read(dir / "fifo"), std::system_error);
    fs::remove_all(dir);
}

TEST(ShotRegionsTest, NamesAndRectangles) {
    EXPECT_EQ(allShotRegions().size(), 14u);
    // Each region's raw name must lead back to the same region, so two regions can't share a name.
    // The lookup is case-sensitive, as "Window" shows.
    for (const ShotRegion r : allShotRegions()) {
        EXPECT_EQ(shotRegionOf(rawText(r)), r);
    }
    EXPECT_EQ(rawText(ShotRegion::logDay), "log_day");
    EXPECT_EQ(shotRegionOf("Window"), std::nullopt);

    using Rect = ShotRegions::Rect;
    // Window coordinates count upwards from the bottom, the result downwards from the top. With a
    // height of 400, y 20 and h 50, the top edge is at 70, so y becomes 400 - 70 = 330. Negative
    // sizes are normalised first: y 70 with h -50 covers the same 20 to 70. A zero side or a
    // number that isn't finite gives no rectangle.
    const struct {
        double x, y, w, h;
        std::optional<Rect> expected;
    } cases[] = {
        {10, 20, 100, 50, Rect{10, 330, 100, 50}},   {10, 70, 100, -50, Rect{10, 330, 100, 50}},
        {110, 20, -100, 50, Rect{10, 330, 100, 50}}, {10, 20, 0, 50, std::nullopt},
        {10, 20, 100, std::nan(""), std::nullopt},   {INFINITY, 20, 100, 50, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Rect::fromWindow(c.x, c.y, c.w, c.h, 400), c.expected) << c.x << " " << c.y;
    }
    // Already measured from the top, so y is kept as given, but an empty rectangle is still
    // rejected.
    EXPECT_EQ(Rect::fromTopLeft(10, 330, 100, 50), (Rect{10, 330, 100, 50}));
    EXPECT_EQ(Rect::fromTopLeft(10, 330, 100, 0), std::nullopt);
    EXPECT_EQ(Rect::fromJSON(nlohmann::json::parse(AppControl::encoded(Rect{1, 2.5, 3, 4}))),
              (Rect{1, 2.5, 3, 4}));
    EXPECT_THROW(Rect::fromJSON(nlohmann::json::parse(R"({"x":1,"y":2,"width":3})")), ControlError);

    ShotRegions regions;
    regions.windowNumber = 9;
    regions.regions[ShotRegion::spectrum] = {0, 40, 900, 300};
    regions.regions[ShotRegion::inspector] = {1000, 40, 360, 700};
    const std::string text = regions.encoded();
    // Keys are sorted at both levels, so inspector precedes spectrum although it was added second.
    EXPECT_LT(text.find("\"regions\""), text.find("\"scale\""));
    EXPECT_LT(text.find("\"scale\""), text.find("\"window_number\""));
    EXPECT_LT(text.find("\"inspector\""), text.find("\"spectrum\""));
    EXPECT_NE(text.find('\n'), std::string::npos);
    // A scale that isn't finite has no JSON form and fails the whole document instead of being
    // written as null.
    regions.scale = INFINITY;
    EXPECT_THROW(regions.encoded(), ControlError);
}

} // namespace
} // namespace corvane::app
