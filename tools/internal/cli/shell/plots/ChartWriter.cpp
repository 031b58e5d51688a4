/*
 * Writes a series of charts to the output, redrawing in place on a terminal and otherwise printing
 * one after another. A frame is drawn with a status line under it, idle refreshes that line
 * between frames, and count records a frame without drawing. They share lines_, the number of rows
 * of the last drawing above the cursor, where zero means there is nothing to move back over.
 * Finishing brings the cursor back and flushes, and the destructor does it too.
 */
#include "internal/cli/shell/plots/ChartWriter.hpp"

#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/ui/Width.hpp"

#include <algorithm>
#include <chrono>
#include <ostream>
#include <vector>

namespace corvane::tools::cli {

namespace {

constexpr std::string_view kHide = "\x1b[?25l";
constexpr std::string_view kShow = "\x1b[?25h";
constexpr std::string_view kEraseLine = "\x1b[K";
constexpr std::string_view kEraseBelow = "\x1b[J";
constexpr auto kNoteFor = std::chrono::seconds(3);
constexpr auto kLateAfter = std::chrono::seconds(1);

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string up(int n) {
    return "\x1b[" + std::to_string(n) + "A";
}

} // namespace

// The app and the output are kept as pointers and must outlive the writer. An empty now falls back
// to Clock::now.
ChartWriter::ChartWriter(const App& app, BufferedOutput& out, bool watch, double rate, Now now)
    : app_(&app), out_(&out), now_(now ? std::move(now) : Now([] { return Clock::now(); })), watch_(watch),
      rate_(rate) {
    // Without redrawing, no escape code or status line is written to the output, so piped text
    // holds just the pictures.
    redraw_ = watch && !app.JSON && app.IsTTY && app.IsTTY();
    height_ = app.Style.height;
    start_ = now_();
    last_ = start_;
}

ChartWriter::~ChartWriter() {
    finish();
}

void ChartWriter::hide() {
    if (!hidden_) {
        put(kHide);
        hidden_ = true;
    }
}

// hidden_ pairs this with hide, so finishing twice, once by finishView and once by the destructor,
// writes the code once.
void ChartWriter::show() {
    if (hidden_) {
        put(kShow);
        hidden_ = false;
    }
}

void ChartWriter::putLine(std::string_view line) {
    put(line);
    // Clears what a longer line of the previous frame left to the right.
    put(kEraseLine);
    put("\n");
}

void ChartWriter::frame(std::string_view picture, const std::string& note) {
    const Clock::time_point now = now_();
    ++frames_;
    last_ = now;
    // An empty note leaves the earlier one to run out its three seconds.
    if (!note.empty()) {
        note_ = note;
        noteUntil_ = now + kNoteFor;
    }
    if (!redraw_) {
        put(picture);
        if (watch_) {
            put("\n");
        }
        return;
    }
    hide();
    // Without this, "a\nb\n" would split into three lines, the last one empty, and the chart would
    // be counted a row too tall.
    if (!picture.empty() && picture.back() == '\n') {
        picture.remove_suffix(1);
    }
    std::vector<std::string_view> lines;
    for (size_t start = 0;;) {
        const size_t nl = picture.find('\n', start);
        lines.push_back(picture.substr(start, nl == std::string_view::npos ? nl : nl - start));
        if (nl == std::string_view::npos) {
            break;
        }
        start = nl + 1;
    }
    const int n = static_cast<int>(lines.size());
    // The window may have changed since the last frame: moving up over wrapped or scrolled-away
    // lines would overwrite the wrong rows.
    const int rows = app_->TermHeight ? app_->TermHeight() : height_;
    const int cols = app_->TermWidth ? app_->TermWidth() : 0;
    // The extra row is the status line. A size of zero turns this check off, and the width check
    // below works the same way.
    if (rows > 0 && n + 1 > rows) {
        scroll(lines, strf("the chart is %d rows and this terminal has %d, so it scrolls instead of "
                           "redrawing; a taller window redraws in place",
                           n + 1, rows));
        return;
    }
    int widest = 0;
    for (auto l : lines) {
        widest = std::max(widest, ui::Visible(l));
    }
    if (cols > 0 && widest > cols) {
        scroll(lines, strf("the chart is %d columns and this terminal has %d, so it scrolls instead of "
                           "redrawing; a wider window redraws in place",
                           widest, cols));
        return;
    }
    // Returns to the first row of the previous drawing, so the new one overwrites it.
    if (lines_ > 0) {
        put(up(lines_));
    }
    for (auto l : lines) {
        putLine(l);
    }
    putLine(status());
    // After 11 rows, a chart of 7 lines and its status take 8, which leaves 3 old rows to erase.
    if (n + 1 < lines_) {
        put(kEraseBelow); // the rest of a taller previous frame
    }
    lines_ = n + 1;
    scrolling_ = false;
}

void ChartWriter::count() {
    ++frames_;
    last_ = now_();
}

// The reason goes to Stderr the first time and is not repeated, even if a later frame fails to fit
// for another reason.
void ChartWriter::scroll(const std::vector<std::string_view>& lines, const std::string& why) {
    if (!toldWhy_) {
        *app_->Stderr << app_->ErrStyle.Muted(why) << "\n";
        app_->Stderr->flush();
        toldWhy_ = true;
    }
    show();
    for (auto l : lines) {
        putLine(l);
    }
    putLine(status());
    // The next frame must not move up into text that has scrolled, so it starts a new drawing
    // where the cursor is.
    lines_ = 0;
    scrolling_ = true;
}

void ChartWriter::idle() {
    const Clock::time_point now = now_();
    // This notice comes once, and also when the output is not redrawn.
    if (frames_ == 0 && !warned_ && now - start_ > kLateAfter) {
        *app_->Stderr << app_->ErrStyle.Muted("waiting for the first spectrum row from the daemon") << "\n";
        app_->Stderr->flush();
        warned_ = true;
    }
    if (!redraw_) {
        return;
    }
    if (lines_ > 0 || frames_ > 0 || now - start_ >= kLateAfter) {
        hide();
        // A status line on every idle call would push the scrolled chart away.
        if (scrolling_) {
            (void)out_->flush();
            return;
        }
        // The cursor rests just below the status line, so one row up rewrites it. If nothing has
        // been drawn yet, the status line counts as a drawing of one row for the next frame to
        // replace.
        if (lines_ > 0) {
            put(up(1));
        }
        putLine(status());
        if (lines_ == 0) {
            lines_ = 1;
        }
        (void)out_->flush();
    }
}

std::string ChartWriter::status() const {
    const ui::Style& st = app_->Style;
    if (frames_ == 0) {
        return st.Warn("waiting for data");
    }
    const Clock::time_point now = now_();
    if (now - last_ > stallAfter()) {
        return st.Warn(strf("stream stalled %.1f s ago", seconds(now - last_)));
    }
    std::string line =
        st.Muted(strf("frame %d  %.1f/s  %.0f s elapsed", frames_, rate_, seconds(now - start_)));
    if (!note_.empty() && now < noteUntil_) {
        line += "  " + note_;
    }
    return line;
}

Clock::duration ChartWriter::stallAfter() const {
    // Written as a negation so that a NaN rate takes this branch too.
    if (!(rate_ > 0)) {
        return std::chrono::seconds(3);
    }
    // Three frame periods, but at least 1.5 s: a rate of 1 gives 3 s and 10 gives 1.5 s. Rates
    // below 0.1 count as 0.1, which limits the wait to 30 s.
    const double s = std::max(1.5, 3 / std::max(rate_, 0.1));
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

void ChartWriter::finish() {
    show();
    (void)out_->flush();
}

MaybeError finishView(MaybeError result, ChartWriter* w, BufferedOutput& out) {
    if (w != nullptr) {
        w->finish();
    }
    // The flush runs whatever the result holds, but its error is returned only when there is no
    // earlier one to report.
    if (Status st = out.flush(); !st && !result) {
        result = st.error();
    }
    return result;
}

} // namespace corvane::tools::cli
