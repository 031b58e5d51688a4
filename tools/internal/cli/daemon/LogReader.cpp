/*
 * Turns daemon log bytes into lines laid out for a terminal. Bytes read from a descriptor gather
 * in the relay until a newline completes a line, which is then sanitised, split into its parts and
 * set in columns. A line without the expected shape is printed sanitised but not laid out. The
 * relay carries the unfinished line and the last date shown from one copy to the next, so
 * following a log needs the same relay throughout.
 */
#include "internal/cli/daemon/LogReader.hpp"

#include "internal/ui/Sanitize.hpp"
#include "internal/ui/Width.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ostream>

namespace corvane::tools::cli {

namespace {

constexpr std::array<std::string_view, 7> kLogLevels = {"trace",   "debug", "info",    "notice",
                                                        "warning", "error", "critical"};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isLabelChar(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' || c == '_';
}

// True for an empty string, so callers check separately that there is something to test.
bool allLabelChars(std::string_view s) {
    for (char c : s) {
        if (!isLabelChar(c)) {
            return false;
        }
    }
    return true;
}

std::string_view dropBlanks(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') {
        ++i;
    }
    return s.substr(i);
}

// The token up to the first blank, and what follows it (the blank included).
std::string_view token(std::string_view s, std::string_view& after) {
    const size_t i = s.find(' ');
    if (i == std::string_view::npos) {
        after = {};
        return s;
    }
    after = s.substr(i);
    return s.substr(0, i);
}

bool levelWord(std::string_view tok, std::string& out) {
    // The longest level word, critical, has eight letters, so a longer token cannot match and the
    // buffer below cannot overflow.
    if (tok.size() > 8) {
        return false;
    }
    char lower[8];
    for (size_t i = 0; i < tok.size(); ++i) {
        const char c = tok[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view l(lower, tok.size());
    for (std::string_view level : kLogLevels) {
        if (l == level) {
            out.assign(level);
            return true;
        }
    }
    return false;
}

} // namespace

// Looks only at the first 19 characters, so a fraction or zone offset after them is accepted and
// dropped. Digits are checked but not their range: month 99 passes. On false, date and clock are
// left untouched.
bool splitTimestamp(std::string_view t, std::string& date, std::string& clock) {
    if (t.size() < 19) {
        return false;
    }
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
        if (!isDigit(t[i])) {
            return false;
        }
    }
    if (t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':') {
        return false;
    }
    date.assign(t.substr(0, 10));
    clock.assign(t.substr(11, 8));
    return true;
}

// On false, out may already hold a new date, clock or level, so read it only after true.
bool parseLogLine(std::string_view text, LogLine& out) {
    size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) {
        ++start;
    }
    std::string_view rest;
    const std::string_view first = token(text.substr(start), rest);
    if (!splitTimestamp(first, out.date, out.clock)) {
        // The date and the time as two tokens.
        if (rest.empty()) {
            return false;
        }
        std::string_view after;
        // Skips exactly one blank. With two blanks between date and time the second token is empty
        // and the line is refused.
        const std::string_view second = token(rest.substr(1), after);
        std::string joined;
        joined.reserve(first.size() + 1 + second.size());
        joined.append(first).append("T").append(second);
        if (!splitTimestamp(joined, out.date, out.clock)) {
            return false;
        }
        rest = after;
    }
    if (rest.empty()) {
        return false;
    }
    std::string_view afterLevel;
    // The level must be followed by a blank, so a line that ends at its level is not a log line.
    if (!levelWord(token(dropBlanks(rest), afterLevel), out.level) || afterLevel.empty()) {
        return false;
    }
    rest = dropBlanks(afterLevel.substr(1));
    out.label.clear();
    std::string_view msg = rest;
    std::string_view afterLabel;
    const std::string_view tok = token(rest, afterLabel);
    if (!afterLabel.empty()) {
        // A label comes with its colon attached, "corvane.store:", or with one blank before it,
        // "corvane.devices :". A first word with neither, as in "hello world", stays in the
        // message.
        if (tok.size() >= 2 && tok.back() == ':' && allLabelChars(tok.substr(0, tok.size() - 1))) {
            out.label.assign(tok.substr(0, tok.size() - 1));
            msg = afterLabel;
        } else if (!tok.empty() && allLabelChars(tok) && afterLabel.size() >= 2 && afterLabel[1] == ':') {
            out.label.assign(tok);
            msg = afterLabel.substr(2);
        }
    }
    msg = dropBlanks(msg);
    // The bracketed name goes only when it repeats the label: after corvane.store, "[store]" is
    // dropped and "[sql]" stays.
    if (msg.size() > 1 && msg.front() == '[') {
        const size_t close = msg.find(']', 1);
        if (close != std::string_view::npos && repeatsLabel(msg.substr(1, close - 1), out.label)) {
            msg = dropBlanks(msg.substr(close + 1));
        }
    }
    out.msg.assign(msg);
    out.subsys.assign(out.label.empty() ? std::string_view() : lastSegment(out.label));
    return true;
}

std::string_view lastSegment(std::string_view text) {
    const size_t dot = text.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == text.size()) {
        return text;
    }
    return text.substr(dot + 1);
}

std::string identityKey(std::string_view text) {
    std::string key;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') {
            key.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if ((c >= 'a' && c <= 'z') || isDigit(c)) {
            key.push_back(c);
        }
    }
    return key;
}

// Two names agree when their keys are equal, or when the shorter key has at least four characters
// and begins or ends the longer. An empty key agrees with nothing, not even another empty one.
bool sameIdentity(std::string_view a, std::string_view b) {
    std::string ka = identityKey(a);
    std::string kb = identityKey(b);
    if (ka.empty() || kb.empty()) {
        return false;
    }
    if (ka == kb) {
        return true;
    }
    if (ka.size() > kb.size()) {
        std::swap(ka, kb);
    }
    if (ka.size() < 4) {
        return false;
    }
    return kb.compare(0, ka.size(), ka) == 0 || kb.compare(kb.size() - ka.size(), ka.size(), ka) == 0;
}

// Tries each dotted piece, then the whole label. "CorvaneDaemon" against "corvane.daemon" matches
// at the first piece, because corvane begins corvanedaemon.
bool repeatsLabel(std::string_view inner, std::string_view label) {
    size_t from = 0;
    while (true) {
        const size_t dot = label.find('.', from);
        if (sameIdentity(inner,
                         label.substr(from, dot == std::string_view::npos ? label.npos : dot - from))) {
            return true;
        }
        if (dot == std::string_view::npos) {
            break;
        }
        from = dot + 1;
    }
    return sameIdentity(inner, label);
}

std::string levelInk(const ui::Style& st, const std::string& level) {
    if (level == "debug" || level == "trace") {
        return st.Muted(level);
    }
    if (level == "notice" || level == "warning") {
        return st.Warn(level);
    }
    if (level == "error" || level == "critical") {
        return st.Err(level);
    }
    return level;
}

std::string LogRelay::line(std::string_view raw) {
    const std::string safe = ui::sanitize(raw);
    LogLine l;
    if (!parseLogLine(safe, l)) {
        return safe;
    }
    std::string out;
    // Kept across calls, so following does not repeat the heading; a line that did not parse
    // leaves it unchanged.
    if (l.date != date_) {
        date_ = l.date;
        out.append(st_.Muted(l.date)).append("\n");
    }
    out.append(st_.Muted(l.clock));
    out.append("  ").append(st_.Pad(levelInk(st_, l.level), 8));
    // Below 60 columns the subsystem gives way to the message; a width of 0 sets no limit.
    if (st_.width == 0 || st_.width >= 60) {
        out.append("  ").append(st_.Pad(st_.Muted(st_.Truncate(l.subsys, 8)), 8));
    }
    out.append("  ").append(l.msg);
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

MaybeError LogRelay::feed(std::string_view chunk) {
    pend_.append(chunk);
    size_t from = 0;
    out_.clear();
    while (true) {
        const size_t nl = pend_.find('\n', from);
        if (nl == std::string::npos) {
            break;
        }
        // raw points into pend_, so pend_ must not change until the loop is done; the erase below
        // comes after it.
        std::string_view raw(pend_.data() + from, nl - from);
        if (!raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);
        }
        // The lines of one chunk gather in out_, so they go out in one write and one flush.
        out_.append(line(raw)).append("\n");
        from = nl + 1;
    }
    pend_.erase(0, from);
    if (!out_.empty()) {
        w_->write(out_.data(), static_cast<std::streamsize>(out_.size()));
        w_->flush();
        if (!*w_) {
            return Error::text("write error: " + std::string(std::strerror(errno)));
        }
    }
    return std::nullopt;
}

// For a regular file the end is only the present end, and a later call carries on from there. buf
// must not be empty: a read of size 0 returns 0 and would pass for the end.
MaybeError readChunks(int fd, std::vector<char>& buf,
                      const std::function<MaybeError(std::string_view)>& sink) {
    while (true) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n == 0) {
            return std::nullopt;
        }
        if (n < 0) {
            // A signal interrupted the read before any byte arrived, so nothing is lost by trying
            // again.
            if (errno == EINTR) {
                continue;
            }
            return Error::text(std::string("read error: ") + std::strerror(errno));
        }
        if (MaybeError e = sink(std::string_view(buf.data(), static_cast<size_t>(n)))) {
            return e;
        }
    }
}

MaybeError LogRelay::copy(int fd) {
    buf_.resize(kChunk);
    return readChunks(fd, buf_, [this](std::string_view chunk) { return feed(chunk); });
}

std::string LogRelay::followLine(const std::string& path) const {
    std::string text = "following " + path + "; Ctrl-C stops ";
    const int visible = ui::Visible(text);
    // One rule glyph is added for each missing column, then the text is cut in case the glyph is
    // wider than one. A text already as wide as the terminal is left whole.
    if (st_.width > 0 && st_.width > visible) {
        for (int i = visible; i < st_.width; ++i) {
            text.append(st_.glyphs().Rule);
        }
        text = ui::truncateVisible(text, st_.width);
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return st_.Muted(text);
}

} // namespace corvane::tools::cli
