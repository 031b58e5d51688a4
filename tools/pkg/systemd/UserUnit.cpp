/*
 * Builds the text of the daemon's systemd user unit and reads back what systemctl show reports
 * about it. On the writing side, unitFile and shippedUnitFile first pass their paths through
 * unitPathProblem, then escape them and put them into one shared template. On the reading side,
 * parseShow turns the output into a map, and unitPresent and appProgram draw their answers from
 * that map. Nothing here runs systemctl or touches the disk; the functions only turn strings into
 * other strings.
 */
#include "pkg/systemd/UserUnit.hpp"

#include "pkg/corvane/base/Format.hpp"

#include <optional>

namespace corvane::tools::systemd {

namespace {

// The length of the UTF-8 sequence at s[i], 0 when it is not valid; C1 controls count as invalid.
size_t utf8Length(std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    uint32_t cp = 0;
    // ASCII control characters also return 1 here; unitPathProblem refuses them before it calls
    // this.
    if (b < 0x80) {
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        n = 2;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    // The text ends in the middle of a sequence; checking first keeps the loop below inside the
    // string.
    if (i + n > s.size()) {
        return 0;
    }
    for (size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            return 0;
        }
        // Each further byte adds six bits: C3 A9 starts as 0x03 and becomes 0x03 << 6 | 0x29 =
        // 0xE9.
        cp = (cp << 6) | (c & 0x3F);
    }
    // The smallest code point that needs n bytes, indexed by n. It refuses overlong forms: C0 AF
    // decodes to 0x2F, which is below 0x80 and so belongs in one byte.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0x80 && cp <= 0x9F)) {
        return 0;
    }
    return n;
}

} // namespace

// The quotes keep a word with blanks whole. As an argument, a%b$c becomes "a%%b$$c"; as the
// program word it becomes "a%%b$c".
std::string execWord(std::string_view word, bool program) {
    std::string out = "\"";
    for (char c : word) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '%':
            out += "%%";
            break;
        case '$':
            out += program ? "$" : "$$";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

// systemd reads a single % as the start of a specifier. Unlike execWord this adds no quotes and
// escapes nothing else, so 50% "x" becomes 50%% "x".
std::string appendPath(std::string_view path) {
    std::string out;
    for (char c : path) {
        out += c;
        if (c == '%') {
            out += '%';
        }
    }
    return out;
}

// The what argument only names the path in the message. An empty path passes, which lets callers
// hand over an optional path that is not set.
MaybeError unitPathProblem(const std::string& what, const std::string& path) {
    for (size_t i = 0; i < path.size();) {
        const auto b = static_cast<unsigned char>(path[i]);
        // Tested before the UTF-8 check, because these bytes are valid UTF-8 and would slip
        // through it.
        if (b < 0x20 || b == 0x7F) {
            return Error::text("the " + what + " path " + Quote(path) +
                               " holds a control character, which a systemd unit cannot hold");
        }
        const size_t n = utf8Length(path, i);
        if (n == 0) {
            return Error::text("the " + what + " path " + Quote(path) +
                               " is not valid UTF-8 text, which a systemd unit cannot hold");
        }
        // Moves on by whole sequences, so a continuation byte is not mistaken for the start of a
        // character.
        i += n;
    }
    // The unit parser trims blanks around a value and joins a line ending in a backslash with the next.
    if (!path.empty() && (path.back() == ' ' || path.back() == '\\' || path.front() == ' ')) {
        return Error::text("the " + what + " path " + Quote(path) +
                           " begins or ends with a blank or ends with a backslash, which a systemd unit "
                           "cannot hold");
    }
    return std::nullopt;
}

namespace {

// The one unit text: the daemon's ExecStart line and where its output goes.
std::string unitText(const std::string& exec, const std::string& output) {
    return "[Unit]\n"
           "Description=Corvane radio daemon\n"
           "\n"
           "[Service]\n"
           "ExecStart=" +
           exec +
           "\n"
           "Restart=on-failure\n"
           "RestartPreventExitStatus=2 64\n" +
           output +
           "\n"
           "[Install]\n"
           "WantedBy=default.target\n";
}

// Without a socket the daemon serves its default one, found as every client finds it.
std::string execLine(const std::string& bin, const std::string& corv,
                     const std::optional<std::string>& socket) {
    // Only this first word is the program, where $ stays single; the options and their values are
    // arguments and take the default form.
    std::string exec = execWord(bin, true);
    if (socket) {
        exec += " " + execWord("--socket") + " " + execWord(*socket);
    }
    if (!corv.empty()) {
        exec += " " + execWord("--corv") + " " + execWord(corv);
    }
    return exec;
}

} // namespace

Result<std::string> unitFile(const std::string& bin, const std::string& corv, const std::string& socket,
                             const std::string& log) {
    // The paths are checked in this order and the first problem is returned, so a call with
    // several bad paths reports one at a time.
    for (const auto& [what, path] : {std::pair<std::string, std::string>{"daemon", bin},
                                     {"corv", corv},
                                     {"socket", socket},
                                     {"log", log}}) {
        if (MaybeError e = unitPathProblem(what, path)) {
            return *e;
        }
    }
    // Both streams append to the same log file, and the path is escaped for each line.
    return unitText(execLine(bin, corv, socket), "StandardOutput=append:" + appendPath(log) +
                                                     "\nStandardError=append:" + appendPath(log) + "\n");
}

// Only the two paths given by the caller need checking. The log lines are fixed text and skip
// appendPath on purpose: doubling the % would stop systemd from expanding %S.
Result<std::string> shippedUnitFile(const std::string& bin, const std::string& corv) {
    for (const auto& [what, path] : {std::pair<std::string, std::string>{"daemon", bin}, {"corv", corv}}) {
        if (MaybeError e = unitPathProblem(what, path)) {
            return *e;
        }
    }
    // %S is the user's state directory (~/.local/state); StateDirectory= makes Corvane/ in it before
    // the start, so the log lies where the app's words send the user.
    return unitText(execLine(bin, corv, std::nullopt), "StateDirectory=Corvane\n"
                                                       "StandardOutput=append:%S/Corvane/corvaned.log\n"
                                                       "StandardError=append:%S/Corvane/corvaned.log\n");
}

std::map<std::string, std::string> parseShow(std::string_view text) {
    std::map<std::string, std::string> out;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A last line without a newline leaves nothing to read, which ends the loop.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const size_t eq = line.find('=');
        // Lines without '=' or with nothing before it are skipped. An empty value is kept, so Key=
        // gives an entry with an empty string.
        if (eq != std::string_view::npos && eq > 0) {
            // Only the first '=' splits, so an ExecStart value keeps its own path= and argv[]=
            // parts. When a key comes twice, the later line wins.
            out[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
        }
    }
    return out;
}

std::string execStartProgram(std::string_view value) {
    const size_t at = value.find("path=");
    if (at == std::string_view::npos) {
        return {};
    }
    // Skips the five characters of "path=". If no " ;" follows, end is npos and the rest of the
    // value is taken.
    std::string_view rest = value.substr(at + 5);
    const size_t end = rest.find(" ;");
    return std::string(TrimSpace(rest.substr(0, end)));
}

namespace {

// A property that is missing reads the same as an empty one, and the map is not changed by the
// lookup.
std::string prop(const std::map<std::string, std::string>& props, const std::string& key) {
    const auto it = props.find(key);
    return it == props.end() ? std::string() : it->second;
}

} // namespace

bool unitPresent(const std::map<std::string, std::string>& props) {
    if (prop(props, "LoadState") != "loaded") {
        return false;
    }
    const std::string active = prop(props, "ActiveState");
    // A disabled unit still counts while it is in use: disabled with active is present, disabled
    // with inactive or failed is not. With another UnitFileState, such as enabled, the activity
    // does not matter.
    return prop(props, "UnitFileState") != "disabled" || (active != "inactive" && active != "failed");
}

std::string appProgram(const std::map<std::string, std::string>& props, const std::string& ourPath) {
    const std::string fragment = prop(props, "FragmentPath");
    // An empty result means there is no other unit to reckon with: none present, no file known for
    // it, or the file is ours.
    if (!unitPresent(props) || fragment.empty() || fragment == ourPath) {
        return {};
    }
    const std::string program = execStartProgram(prop(props, "ExecStart"));
    // When ExecStart names no program, the unit file's path stands in, so a foreign unit does not
    // look like none.
    return program.empty() ? fragment : program;
}

} // namespace corvane::tools::systemd
