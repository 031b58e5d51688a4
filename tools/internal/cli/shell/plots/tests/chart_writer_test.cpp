/*
 * Checks the exact bytes ChartWriter sends to a terminal or a pipe, with string streams in place
 * of both outputs. Screen supplies the App, the window size and a clock that moves when a test
 * assigns to it, so stall and note timing is checked without waiting. A test makes a Screen, then
 * a writer on it, calls frame or idle, and compares what take returns with the expected escapes
 * and text.
 */
#include "internal/cli/shell/parser/BufferedOutput.hpp"
#include "internal/cli/shell/plots/ChartWriter.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace cli = corvane::tools::cli;
using corvane::tools::Clock;
using std::chrono::milliseconds;

namespace {

constexpr const char* kHide = "\x1b[?25l";
constexpr const char* kShow = "\x1b[?25h";

// what must not be empty: the search would then find it at the same place forever.
size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

std::string lines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += "line " + std::to_string(i) + "\n";
    }
    return s;
}

// A writer on string streams with a terminal whose size and clock the test moves.
struct Screen {
    std::ostringstream out, err;
    cli::App app;
    int rows = 40;
    int cols = 100;
    Clock::time_point t = Clock::time_point(std::chrono::hours(1));
    cli::BufferedOutput buf{-1, &out};

    // The callbacks capture this and read rows, cols and t anew on each call, so a test resizes
    // the window or moves time by assignment. The Screen therefore has to outlive its writer and
    // stay in place.
    explicit Screen(bool tty) {
        app.Stdout = &out;
        app.Stderr = &err;
        app.IsTTY = [tty] { return tty; };
        app.TermHeight = [this] { return rows; };
        app.TermWidth = [this] { return cols; };
        app.Style.height = rows;
    }
    cli::ChartWriter::Now clock() {
        return [this] { return t; };
    }
    // Flushes first, since frame leaves that to its caller, then empties the stream so that each
    // call returns just the bytes written since the last.
    std::string take() {
        (void)buf.flush();
        std::string s = out.str();
        out.str("");
        return s;
    }
};

TEST(ChartWriterPiped, AppendsPicturesAsRenderedWithoutEscapes) {
    for (bool watch : {false, true}) {
        Screen s(false);
        {
            // The inner scope destroys the writer before take, so bytes from its destructor would
            // show in the comparison.
            cli::ChartWriter w(s.app, s.buf, watch, 2, s.clock());
            EXPECT_FALSE(w.redraw());
            w.frame("a\nb\n");
            s.t += milliseconds(1500);
            w.idle();
            w.frame("c\n", "a note");
        }
        const std::string got = s.take();
        EXPECT_EQ(got, watch ? "a\nb\n\nc\n\n" : "a\nb\nc\n") << "watch " << watch;
        EXPECT_EQ(got.find('\x1b'), std::string::npos);
    }
}

TEST(ChartWriterTerminal, RedrawsInPlaceAndErasesWhatAShorterFrameLeaves) {
    Screen s(true);
    cli::ChartWriter w(s.app, s.buf, true, 2, s.clock());
    ASSERT_TRUE(w.redraw());
    w.frame(lines(3));
    std::string got = s.take();
    EXPECT_EQ(got.rfind(kHide, 0), 0u);
    EXPECT_EQ(got.find("\x1b[4A"), std::string::npos);
    // Three picture lines and the status line, each erased to its end.
    EXPECT_EQ(count(got, "\x1b[K\n"), 4u);
    EXPECT_NE(got.find("frame 1  2.0/s  0 s elapsed"), std::string::npos);

    s.t += milliseconds(500);
    w.frame(lines(3));
    got = s.take();
    EXPECT_EQ(got.rfind("\x1b[4A", 0), 0u);
    EXPECT_EQ(got.find("\x1b[J"), std::string::npos);

    w.frame(lines(1));
    got = s.take();
    // The move covers the frame before, still four lines; the shorter height shows in the next
    // move, which is two.
    EXPECT_EQ(got.rfind("\x1b[4A", 0), 0u);
    const size_t erase = got.find("\x1b[J");
    ASSERT_NE(erase, std::string::npos);
    EXPECT_EQ(erase, got.size() - 3); // after the status line
    w.frame(lines(1));
    EXPECT_EQ(s.take().rfind("\x1b[2A", 0), 0u);

    w.finish();
    EXPECT_EQ(s.take(), kShow);
    w.finish();
    EXPECT_EQ(s.take(), "");
}

TEST(ChartWriterTerminal, TooTallPictureScrollsAndSaysWhyOnce) {
    Screen s(true);
    s.rows = 24;
    cli::ChartWriter w(s.app, s.buf, true, 2, s.clock());
    // 30 lines and the status line make 31 rows, more than the 24 available.
    w.frame(lines(30));
    std::string got = s.take();
    EXPECT_NE(got.find(kShow), std::string::npos);
    w.frame(lines(30));
    got += s.take();
    EXPECT_EQ(count(s.err.str(), "the chart is 31 rows and this terminal has 24, so it scrolls instead of "
                                 "redrawing; a taller window redraws in place"),
              1u);
    EXPECT_EQ(got.find("A"), std::string::npos); // never moves up
    EXPECT_EQ(count(got, "line 29\x1b[K\n"), 2u);
    // The idle tick leaves a scrolled picture alone.
    s.t += milliseconds(250);
    w.idle();
    EXPECT_EQ(s.take(), kHide);
}

TEST(ChartWriterTerminal, ResizedWindowScrollsThatFrameThenRedrawsAgain) {
    struct Case {
        const char* name;
        int rows, cols;
        std::string picture;
        const char* why;
    } cases[] = {
        {"shorter", 3, 100, lines(3), "the chart is 4 rows and this terminal has 3"},
        {"narrower", 40, 5, lines(3), "the chart is 6 columns and this terminal has 5"},
    };
    for (const auto& c : cases) {
        Screen s(true);
        cli::ChartWriter w(s.app, s.buf, true, 2, s.clock());
        w.frame(c.picture);
        s.take();
        s.rows = c.rows;
        s.cols = c.cols;
        // Both frames scroll, but the reason is expected once.
        w.frame(c.picture);
        w.frame(c.picture);
        const std::string scrolled = s.take();
        EXPECT_EQ(scrolled.find("A"), std::string::npos) << c.name;
        EXPECT_EQ(count(s.err.str(), c.why), 1u) << c.name << ": " << s.err.str();
        s.rows = 40;
        s.cols = 100;
        w.frame(c.picture); // below the scrolled one, nothing to move over
        EXPECT_EQ(s.take().find("A"), std::string::npos) << c.name;
        w.frame(c.picture);
        EXPECT_EQ(s.take().rfind("\x1b[4A", 0), 0u) << c.name;
    }
}

TEST(ChartWriterStatus, StallsAfterThreeFrameIntervalsWithinLimits) {
    struct Case {
        double rate;
        // Three intervals, held between 1.5 s and 30 s: rate 10 gives 0.3 s and so 1.5 s, rate
        // 0.01 gives 300 s and so 30 s. Zero and negative rates get 3 s, as if one frame came each
        // second.
        int stallMs;
    } cases[] = {{2, 1500}, {10, 1500}, {0.5, 6000}, {0, 3000}, {-1, 3000}, {0.01, 30000}};
    for (const auto& c : cases) {
        Screen s(true);
        cli::ChartWriter w(s.app, s.buf, true, c.rate, s.clock());
        EXPECT_EQ(std::chrono::duration_cast<milliseconds>(w.stallAfter()).count(), c.stallMs) << c.rate;
        w.frame("x\n");
        s.t += milliseconds(c.stallMs);
        // Exactly at the limit the normal status still shows; 100 ms later it gives the age of the
        // last frame, 1.6 s for a limit of 1500 ms.
        EXPECT_NE(w.status().find("frame 1"), std::string::npos) << c.rate;
        s.t += milliseconds(100);
        EXPECT_NE(w.status().find(std::to_string(c.stallMs / 1000) + "." +
                                  std::to_string(c.stallMs % 1000 / 100 + 1) + " s ago"),
                  std::string::npos)
            << c.rate << ": " << w.status();
    }
}

TEST(ChartWriterStatus, NoteShowsForThreeSeconds) {
    Screen s(true);
    cli::ChartWriter w(s.app, s.buf, true, 0, s.clock());
    w.frame("x\n", "clipping");
    EXPECT_NE(w.status().find("0 s elapsed  clipping"), std::string::npos);
    s.t += milliseconds(2900);
    // This frame has no note of its own and must not clear the old one, which lasts 3 s from when
    // it was given: seen at 2.9 s, gone at 3.1 s.
    w.frame("x\n");
    EXPECT_NE(w.status().find("  clipping"), std::string::npos);
    s.t += milliseconds(200);
    EXPECT_EQ(w.status(), "frame 2  0.0/s  3 s elapsed");
}

TEST(ChartWriterStatus, IdleWaitsThenKeepsALoneStatusLine) {
    Screen s(true);
    cli::ChartWriter w(s.app, s.buf, true, 2, s.clock());
    s.t += milliseconds(250);
    w.idle();
    EXPECT_EQ(s.take(), ""); // too early for anything
    EXPECT_EQ(s.err.str(), "");
    // Brings the clock to 1.2 s, late enough for the warning and a lone status line. The next idle
    // moves up one line to rewrite it and does not warn again.
    s.t += milliseconds(950);
    w.idle();
    EXPECT_EQ(s.take(), std::string(kHide) + "waiting for data\x1b[K\n");
    s.t += milliseconds(250);
    w.idle();
    EXPECT_EQ(s.take(), "\x1b[1Awaiting for data\x1b[K\n");
    EXPECT_EQ(count(s.err.str(), "waiting for the first spectrum row from the daemon"), 1u);
    w.frame("x\n");
    // The picture takes the place of the waiting line, hence one line up.
    EXPECT_EQ(s.take().rfind("\x1b[1Ax\x1b[K\n", 0), 0u);
    s.t += milliseconds(250);
    w.idle();
    EXPECT_EQ(s.take(), "\x1b[1Aframe 1  2.0/s  2 s elapsed\x1b[K\n");
}

TEST(ChartWriterStatus, PipedIdleOnlyWarnsOnStandardError) {
    Screen s(false);
    cli::ChartWriter w(s.app, s.buf, true, 2, s.clock());
    s.t += milliseconds(1200);
    w.idle();
    w.idle();
    EXPECT_EQ(s.take(), "");
    EXPECT_EQ(s.err.str(), "waiting for the first spectrum row from the daemon\n");
}

TEST(ChartWriterCursor, DestructorShowsTheCursorOnAnEarlyExit) {
    Screen s(true);
    try {
        cli::ChartWriter w(s.app, s.buf, true, 2, s.clock());
        w.frame("x\n");
        // Unwinding destroys the writer before the handler runs, so the output taken below must
        // already end with the six bytes of kShow.
        throw std::runtime_error("view failed");
    } catch (const std::runtime_error&) {
    }
    const std::string got = s.take();
    EXPECT_EQ(got.rfind(kHide, 0), 0u);
    EXPECT_EQ(got.substr(got.size() - 6), kShow);
}

} // namespace
