/*
 * Checks the parser that turns one line of JSON into a control command or a refusal, and the
 * conversion of waits into milliseconds. The two helpers unwrap the variant that parse returns and
 * report a test failure when the other outcome came back. Refusals are compared by id and reason,
 * since the id ties a refusal to the line that caused it. Accepted lines are compared by their
 * action.
 */
#include "CorvaneClient/Control/ControlCommand.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace corvane::app {
namespace {

using C = ControlCommand;

// The line goes into the failure message, as there is no trace around the calls. ADD_FAILURE does
// not leave the function, so an empty refusal is returned and the remaining rows still run.
C::Refused refusalOf(const std::string& line) {
    const auto parsed = C::parse(line);
    if (const auto* r = std::get_if<C::Refused>(&parsed)) {
        return *r;
    }
    ADD_FAILURE() << line << " was accepted";
    return {};
}

// On a refusal the reason is reported and a State action stands in. The row then fails on the
// comparison too, unless it expected State, so the reported failure is the one to read.
C::Action actionOf(const std::string& line) {
    const auto parsed = C::parse(line);
    if (const auto* c = std::get_if<ControlCommand>(&parsed)) {
        return c->action;
    }
    ADD_FAILURE() << line << " was refused: " << std::get<C::Refused>(parsed).reason;
    return C::State{};
}

// These lines fail as a whole, through broken JSON or a field of the wrong type. The id is still
// given back when it can be read: a cmd of 5 keeps id 3, but text after the closing brace loses id
// 7. A fraction, a string or 9223372036854775808, one above the 64-bit maximum, is no id.
TEST(ControlCommandTest, LinesThatAreNotCommands) {
    const struct {
        std::string line;
        std::optional<int64_t> id;
    } cases[] = {
        {"not json", std::nullopt},
        {"[1,2]", std::nullopt},
        {R"({"id":3,"cmd":5})", 3},
        {R"({"id":1.5,"cmd":"quit"})", std::nullopt},
        {R"({"id":"4","cmd":"quit"})", std::nullopt},
        {R"({"id":4,"cmd":"quit","read":"yes"})", 4},
        {R"({"id":5,"cmd":"quit","stage":{"place":"Radio"}})", 5},
        {R"({"id":6,"cmd":"quit","stage":{"window":{"width":10}}})", 6},
        {R"({"id":7,"cmd":"state"} trailing)", std::nullopt},
        {R"({"id":8,"cmd":"state","identifier":5})", 8},
        {R"({"id":9223372036854775808,"cmd":"quit"})", std::nullopt},
        {std::string(100, '[') + std::string(100, ']'), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto r = refusalOf(c.line);
        EXPECT_EQ(r.id, c.id) << c.line;
        // rfind with position 0 can match only at the start, so this is a test for the prefix. The
        // next check demands that some detail follows it, without fixing the wording.
        EXPECT_EQ(r.reason.rfind("the line is not a command: ", 0), 0u) << c.line << ": " << r.reason;
        EXPECT_GT(r.reason.size(), std::string("the line is not a command: ").size()) << c.line;
    }
}

// Here the line can be read but the command makes no sense. A null id counts as a missing one, and
// an empty cmd as none. Negative ids are valid and come back in the refusal.
TEST(ControlCommandTest, RefusalTexts) {
    // Some rows have two faults and fix which is reported: settle comes before zoom in a stage,
    // and before window in a snapshot. A pointer command takes an identifier or both x and y,
    // never the two together. A drag with dx and dy both 0 has no distance and is refused, and it
    // takes no button, not even left. An empty title anywhere in a menu path is refused.
    const struct {
        const char* line;
        std::optional<int64_t> id;
        const char* reason;
    } cases[] = {
        {R"({"id":null,"cmd":"quit"})", std::nullopt, "the command has no id"},
        {R"({"cmd":"quit"})", std::nullopt, "the command has no id"},
        {R"({"id":2,"cmd":""})", 2, "the command has no cmd"},
        {R"({"id":2})", 2, "the command has no cmd"},
        {R"({"id":3,"cmd":"Click"})", 3, "unknown cmd Click"},
        {R"({"id":4,"cmd":"stage"})", 4, "stage needs a stage"},
        {R"({"id":4,"cmd":"stage","stage":{"settle":-1,"zoom":5}})", 4,
         "stage file refused: settle must be zero or more seconds"},
        {R"({"id":4,"cmd":"stage","stage":{"zoom":999}})", 4,
         "stage file refused: zoom is the span shown in Hz, at least 1000"},
        {R"({"id":5,"cmd":"snapshot","window":"popover"})", 5,
         "a snapshot's window must be main or settings"},
        {R"({"id":5,"cmd":"snapshot","settle":-1,"window":"popover"})", 5,
         "settle must be zero or more seconds"},
        {R"({"id":6,"cmd":"ax","window":"Sheet"})", 6, "window must be main, settings, popover or sheet"},
        {R"({"id":7,"cmd":"key"})", 7, "key needs keys"},
        {R"({"id":7,"cmd":"key","keys":"cmd++a"})", 7, "keys cmd++a is not a key the app can send"},
        {R"({"id":8,"cmd":"type","text":""})", 8, "type needs text"},
        {R"({"id":9,"cmd":"press"})", 9, "press needs an identifier"},
        {R"({"id":9,"cmd":"press","identifier":""})", 9, "press needs an identifier"},
        {R"({"id":10,"cmd":"decrement"})", 10, "decrement needs an identifier"},
        {R"({"id":10,"cmd":"increment","identifier":""})", 10, "increment needs an identifier"},
        {R"({"id":11,"cmd":"pick","identifier":"a"})", 11, "pick needs an identifier and the item's text"},
        {R"({"id":12,"cmd":"click","identifier":"a","x":1,"y":2})", 12,
         "click needs an identifier, or x and y"},
        {R"({"id":12,"cmd":"click","x":1})", 12, "click needs an identifier, or x and y"},
        {R"({"id":12,"cmd":"hover","identifier":""})", 12, "hover needs an identifier, or x and y"},
        {R"({"id":12,"cmd":"drag","y":2,"dx":3})", 12, "drag needs an identifier, or x and y"},
        {R"({"id":13,"cmd":"click","identifier":"a","dx":1})", 13, "click takes no dx or dy"},
        {R"({"id":13,"cmd":"hover","identifier":"a","dy":1})", 13, "hover takes no dx or dy"},
        {R"({"id":14,"cmd":"click","identifier":"a","button":"middle"})", 14,
         "a click's button must be left or right"},
        {R"({"id":15,"cmd":"hover","identifier":"a","button":"left"})", 15, "hover takes no button"},
        {R"({"id":16,"cmd":"drag","identifier":"a"})", 16,
         "drag needs dx or dy, a distance in points, and no button"},
        {R"({"id":16,"cmd":"drag","identifier":"a","dx":0,"dy":0})", 16,
         "drag needs dx or dy, a distance in points, and no button"},
        {R"({"id":16,"cmd":"drag","identifier":"a","dx":5,"button":"left"})", 16,
         "drag needs dx or dy, a distance in points, and no button"},
        {R"({"id":17,"cmd":"menu"})", 17, "menu needs titles joined by >"},
        {R"({"id":17,"cmd":"menu","menu":"View>>Zoom"})", 17, "menu needs titles joined by >"},
        {R"({"id":17,"cmd":"menu","menu":">View"})", 17, "menu needs titles joined by >"},
        {R"({"id":17,"cmd":"menu","menu":"View>"})", 17, "menu needs titles joined by >"},
        {R"({"id":18,"cmd":"wait"})", 18, "wait needs seconds, zero or more"},
        {R"({"id":18,"cmd":"wait","seconds":-0.5})", 18, "wait needs seconds, zero or more"},
        {R"({"id":-3,"cmd":"nope"})", -3, "unknown cmd nope"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusalOf(c.line), (C::Refused{c.id, c.reason})) << c.line;
    }
}

// Covers the defaults as well: a snapshot or tree without a window means main, settle is 0, and a
// drag with only dy has a dx of 0. Unknown keys such as extra are ignored.
TEST(ControlCommandTest, AcceptedActions) {
    // The names ctrl and control give the same chord. Increment and decrement share one action and
    // differ in its flag, as left and right clicks do. The menu text is kept as written, blanks
    // around > included. A wait of 1e300 seconds passes the parser, because the limit is applied
    // only in the conversion to milliseconds.
    const struct {
        const char* line;
        C::Action action;
    } cases[] = {
        {R"({"id":1,"cmd":"snapshot"})", C::Snapshot{0, C::TreeWindow::main}},
        {R"({"id":1,"cmd":"snapshot","settle":0.5,"window":"settings"})",
         C::Snapshot{0.5, C::TreeWindow::settings}},
        {R"({"id":1,"cmd":"ax","window":"sheet"})", C::Tree{C::TreeWindow::sheet}},
        {R"({"id":1,"cmd":"ax"})", C::Tree{C::TreeWindow::main}},
        {R"({"id":1,"cmd":"state","extra":5.5e0,"x":null})", C::State{}},
        {R"({"id":1,"cmd":"key","keys":"ctrl+2"})", C::Key{*KeyChord::parse("control+2")}},
        {R"({"id":1,"cmd":"type","text":"2m"})", C::Type{"2m"}},
        {R"({"id":1,"cmd":"press","identifier":"toolbar.inspector"})", C::Press{"toolbar.inspector"}},
        {R"({"id":1,"cmd":"decrement","identifier":"s"})", C::Adjust{"s", false}},
        {R"({"id":1,"cmd":"increment","identifier":"s"})", C::Adjust{"s", true}},
        {R"({"id":1,"cmd":"pick","identifier":"m","text":"AM"})", C::Pick{"m", "AM"}},
        {R"({"id":1,"cmd":"click","x":10,"y":20.5})", C::Click{C::Point{10, 20.5}, false}},
        {R"({"id":12,"cmd":"click","identifier":"a","button":"right"})", C::Click{std::string("a"), true}},
        {R"({"id":1,"cmd":"hover","identifier":"a"})", C::Hover{std::string("a")}},
        {R"({"id":1,"cmd":"drag","identifier":"a","dy":40})", C::Drag{std::string("a"), 0, 40}},
        {R"({"id":1,"cmd":"menu","menu":"View>Zoom In"})", C::Menu{"View>Zoom In", false}},
        {R"({"id":1,"cmd":"menu","menu":"View > Zoom In","read":true})", C::Menu{"View > Zoom In", true}},
        {R"({"id":1,"cmd":"wait","seconds":0})", C::Wait{0}},
        {R"({"id":1,"cmd":"wait","seconds":1e300})", C::Wait{1e300}},
        {R"({"id":1,"cmd":"quit"})", C::Quit{}},
        {R"({"id":1,"cmd":"stage","stage":{"place":"library","settle":1}})", C::Stage{[] {
             // The stage is filled in field by field, so what the line does not mention keeps its
             // default and must match what the parser leaves.
             ShotStage s;
             s.place = ShotStage::Place::library;
             s.settle = 1;
             return s;
         }()}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(actionOf(c.line), c.action) << c.line;
    }
    // The smallest 64-bit id must survive unchanged; going through a negated positive number would
    // overflow. The ASSERT comes first because std::get throws on the wrong alternative.
    const auto parsed = C::parse(R"({"id":-9223372036854775808,"cmd":"state"})");
    ASSERT_TRUE(std::holds_alternative<ControlCommand>(parsed));
    EXPECT_EQ(std::get<ControlCommand>(parsed).id, std::numeric_limits<int64_t>::min());
}

// Each window's text must lead back to the same window, so a new entry in the list is covered
// without a new row. Names are matched with case.
TEST(ControlCommandTest, TreeWindowNames) {
    for (const auto w : C::allTreeWindows) {
        EXPECT_EQ(C::treeWindowOf(C::rawText(w)), w);
    }
    EXPECT_EQ(C::treeWindowOf("Main"), std::nullopt);
}

// A part of a millisecond is rounded up, so 0.0004 seconds, or 0.4 ms, waits 1 and not 0. NaN
// gives 0, and infinity gives the limit.
TEST(ControlCommandTest, WaitsSaturateAtTheTimersLimit) {
    // The limit is the largest int, 2147483647 ms. 2147483.647 seconds reaches it exactly, and
    // 2147483 seconds stays just below. Converting a double too large for the integer type is
    // undefined in C++, so 1e300 must be capped before the conversion.
    const int64_t most = std::numeric_limits<int>::max();
    const struct {
        double seconds;
        int64_t ms;
    } cases[] = {
        {0, 0},
        {-0.0, 0},
        {0.0004, 1},
        {0.5, 500},
        {1e300, most},
        {2147483.647, most},
        {2147483.0, 2147483000},
        {std::numeric_limits<double>::infinity(), most},
        {std::nan(""), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(C::milliseconds(c.seconds, most), c.ms) << c.seconds;
    }
}

} // namespace
} // namespace corvane::app
