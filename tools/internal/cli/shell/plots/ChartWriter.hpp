#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/parser/BufferedOutput.hpp"
#include "pkg/corvane/base/Context.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace corvane::tools::cli {

// Puts each new picture of a live view on standard output: redrawn in place under a status line
// on a terminal with watch on, else appended. Used from the view's own thread only.
class ChartWriter {
public:
    using Now = std::function<Clock::time_point()>;

    // redraw is on when watch is, --json is not and standard output is a terminal.
    ChartWriter(const App& app, BufferedOutput& out, bool watch, double rate, Now now = {});
    ChartWriter(const ChartWriter&) = delete;
    ChartWriter& operator=(const ChartWriter&) = delete;
    // Runs finish, so that every way out shows the cursor again.
    ~ChartWriter();

    // Counts and draws one picture; a non-empty note shows in the status line for 3 s. The caller
    // flushes the output.
    void frame(std::string_view picture, const std::string& note = {});
    // Counts a frame that is printed as data rather than drawn.
    void count();
    // Time since the writer was made.
    Clock::duration elapsed() const { return now_() - start_; }
    // The tick between frames: the late-data remark and the status line refresh (flushed).
    void idle();
    std::string status() const;
    Clock::duration stallAfter() const;
    // Shows the cursor when it was hidden and flushes; later calls do nothing more.
    void finish();

    bool redraw() const { return redraw_; }
    int frames() const { return frames_; }

private:
    void hide();
    void show();
    void put(std::string_view bytes) { (void)out_->put(bytes); }
    void putLine(std::string_view line);
    void scroll(const std::vector<std::string_view>& lines, const std::string& why);

    const App* app_;
    BufferedOutput* out_;
    Now now_;
    bool redraw_ = false;
    bool watch_ = false;
    double rate_ = 0;
    int height_ = 0;
    bool scrolling_ = false;
    bool toldWhy_ = false;
    Clock::time_point start_;
    Clock::time_point last_;
    int frames_ = 0;
    int lines_ = 0;
    std::string note_;
    Clock::time_point noteUntil_;
    bool warned_ = false;
    bool hidden_ = false;
};

// A view's way out: the writer (when there is one) finished, the output flushed; the first error wins.
MaybeError finishView(MaybeError result, ChartWriter* w, BufferedOutput& out);

} // namespace corvane::tools::cli
