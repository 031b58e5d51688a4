#pragma once

#include "internal/ui/Style.hpp"
#include "pkg/corvane/base/Error.hpp"

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::tools::cli {

// The parts of one daemon log line.
struct LogLine {
    std::string date;   // "2026-03-01"
    std::string clock;  // "09:15:02"
    std::string level;  // lower-case, one of the seven level words
    std::string label;  // the logger label, may be empty
    std::string subsys; // the label after its last dot
    std::string msg;

    bool operator==(const LogLine&) const = default;
};

// Splits a daemon log line; false when the line does not have the daemon's shape.
bool parseLogLine(std::string_view text, LogLine& out);
// A timestamp token "YYYY-MM-DDThh:mm:ss…" into its date and clock.
bool splitTimestamp(std::string_view token, std::string& date, std::string& clock);
// The text after the last '.'; the whole text without a dot or with the dot last.
std::string_view lastSegment(std::string_view text);
// Lower-cased letters and digits only.
std::string identityKey(std::string_view text);
bool sameIdentity(std::string_view a, std::string_view b);
// Whether a bracketed source name repeats the logger label (or one of its dotted pieces).
bool repeatsLabel(std::string_view inner, std::string_view label);
std::string levelInk(const ui::Style& st, const std::string& level);

// Reads fd to its end in buf-sized chunks, handing each to sink; a sink failure ends the reading.
MaybeError readChunks(int fd, std::vector<char>& buf,
                      const std::function<MaybeError(std::string_view)>& sink);

// Renders daemon log bytes for a terminal: a date heading when the date changes, then per line the
// clock, the inked level, the subsystem and the message. Text from outside is sanitised first, so
// an escape sequence in a log line cannot act on the terminal.
class LogRelay {
public:
    static constexpr size_t kChunk = 32768;

    LogRelay(ui::Style st, std::ostream& w) : st_(std::move(st)), w_(&w) {}

    // One raw line (without its newline) as it is printed; may begin with a date heading line.
    std::string line(std::string_view raw);
    // Reads fd to its end, writing every completed line; a last line without '\n' waits in pend.
    MaybeError copy(int fd);
    // "following <path>; Ctrl-C stops " with a rule to the width, muted.
    std::string followLine(const std::string& path) const;

private:
    MaybeError feed(std::string_view chunk);

    ui::Style st_;
    std::ostream* w_;
    std::string date_;
    std::string pend_;
    std::string out_;
    std::vector<char> buf_;
};

} // namespace corvane::tools::cli
