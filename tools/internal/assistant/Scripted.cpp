/*
 * Plays back a script of model answers, one JSON line for each respond call. loadScript reads the
 * file and parseScript checks all of it, so a malformed line fails at load and not in
 * mid-conversation. respond first appends the masked transcript to record, if one is set, then
 * takes the line at next_ and builds a Response from it. mu_ guards next_, which skip can also
 * set.
 */
#include "internal/assistant/Scripted.hpp"

#include "internal/assistant/Json.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvane::tools::assistant {

namespace {

constexpr size_t kMaxScriptLine = 4 * 1024 * 1024;

uint64_t scriptedCount(const nlohmann::json& obj, const char* key) {
    const auto it = obj.find(key);
    return it != obj.end() && it->is_number_unsigned() ? it->get<uint64_t>() : 0;
}

} // namespace

// The key may stand in the line as it is or in its JSON-escaped form, so both are replaced: a key
// a"b appears inside a JSON string as a\"b. The substr drops the quotes jsonString puts around the
// text. An empty key returns early, as there is nothing to search for.
std::string maskTranscriptLine(std::string_view line, std::string_view key) {
    if (key.empty()) {
        return std::string(line);
    }
    std::string out = replaceAll(line, key, "[key]");
    std::string escaped = jsonString(key);
    escaped = escaped.substr(1, escaped.size() - 2);
    if (escaped != key) {
        out = replaceAll(out, escaped, "[key]");
    }
    return out;
}

// The line goes out in a single write on an O_APPEND descriptor, so it lands at the current end of
// the file. A short write is an error and is not continued. Mode 0600 applies only when the file
// is created here.
MaybeError appendRecord(const std::string& path, const std::string& line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return Error::text(std::string("the assistant record: open ") + path + ": " + std::strerror(errno));
    }
    MaybeError failed;
    const ssize_t n = ::write(fd, line.data(), line.size());
    if (n < 0 || static_cast<size_t>(n) != line.size()) {
        failed = Error::text("write " + path + ": " + (n < 0 ? std::strerror(errno) : "short write"));
    }
    // A close failure is reported only if the write succeeded, so the earlier error is not
    // overwritten.
    if (::close(fd) != 0 && !failed) {
        failed = Error::text("close " + path + ": " + std::strerror(errno));
    }
    return failed;
}

Result<std::vector<ScriptLine>> parseScript(const std::string& text, const std::string& path) {
    std::vector<ScriptLine> out;
    size_t number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        // Counted before blank lines are skipped, so the number in an error is the line's place in
        // the file.
        ++number;
        const std::string_view raw(text.data() + start, end - start);
        start = end + 1;
        if (raw.size() > kMaxScriptLine) {
            return Error::text("the assistant script " + path + ", line " + std::to_string(number) +
                               ": token too long");
        }
        const std::string_view line = TrimSpace(raw);
        if (line.empty()) {
            continue;
        }
        const auto fail = [&](const std::string& why) {
            return Error::text("the assistant script " + path + ", line " + std::to_string(number) + ": " +
                               why);
        };
        nlohmann::json doc;
        try {
            doc = nlohmann::json::parse(line);
        } catch (const std::exception& e) {
            return fail(e.what());
        }
        if (!doc.is_object()) {
            return fail("not a JSON object");
        }
        ScriptLine s;
        // A null member counts as absent, but a value of the wrong type makes get throw, which
        // fails the whole script with the line's number.
        try {
            if (doc.contains("text") && !doc["text"].is_null()) {
                s.text = doc["text"].get<std::string>();
            }
            if (doc.contains("tool") && !doc["tool"].is_null()) {
                s.tool = doc["tool"].get<std::string>();
            }
            if (doc.contains("sleep_ms") && !doc["sleep_ms"].is_null()) {
                s.sleepMs = doc["sleep_ms"].get<int64_t>();
            }
            if (doc.contains("stop_reason") && !doc["stop_reason"].is_null()) {
                s.stopReason = doc["stop_reason"].get<std::string>();
            }
            if (doc.contains("usage") && doc["usage"].is_object()) {
                const auto& u = doc["usage"];
                s.usage = {scriptedCount(u, "input_tokens"), scriptedCount(u, "output_tokens"),
                           scriptedCount(u, "cache_creation_input_tokens"), scriptedCount(u, "cache_read_input_tokens")};
            }
        } catch (const std::exception& e) {
            return fail(e.what());
        }
        // args is taken as raw text from the line and not from doc, so it reaches the tool use as
        // it was written.
        if (const auto members = rawMembers(line)) {
            s.args = std::string(rawMember(*members, "args"));
        }
        out.push_back(std::move(s));
    }
    return out;
}

Result<std::unique_ptr<Scripted>> loadScript(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Error::text("the assistant script: open " + path + ": " + std::strerror(errno));
    }
    std::ostringstream all;
    // An empty file sets the fail bit on all, not the bad bit on in, so it loads as a script
    // without lines and respond answers "done" from the start.
    all << in.rdbuf();
    if (in.bad()) {
        return Error::text("the assistant script: read " + path + ": " + std::strerror(errno));
    }
    auto lines = parseScript(all.str(), path);
    if (!lines) {
        return lines.error();
    }
    auto s = std::make_unique<Scripted>();
    s->lines = std::move(*lines);
    return s;
}

// Sets the position and does not add to it: after skip(3) the fourth line is next, and its tool
// use gets the id toolu_s4.
void Scripted::skip(size_t n) {
    std::lock_guard lock(mu_);
    next_ = n;
}

Result<Response> Scripted::respond(const Context& ctx, const std::string&, const std::vector<ToolDef>&,
                                   const std::vector<Message>& transcript) {
    // Recording comes before a line is taken, so a failed write leaves the script where it was.
    if (!record.empty()) {
        if (auto failed = appendRecord(record, maskTranscriptLine(encodeMessages(transcript), key) + "\n")) {
            return *failed;
        }
    }
    ScriptLine line;
    size_t position = 0;
    {
        // The lock covers only picking the line and advancing, so a sleeping call does not hold up
        // others. next_ moves on past the end too, where the answer is "done".
        std::lock_guard lock(mu_);
        position = next_ + 1;
        if (next_ < lines.size()) {
            line = lines[next_];
        } else {
            line.text = "done";
        }
        ++next_;
    }
    if (line.sleepMs > 0) {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        const auto until = std::min(ctx.deadline(), Clock::now() + std::chrono::milliseconds(line.sleepMs));
        // Nobody notifies cv and the predicate is constantly false, so the wait ends only on a
        // stop request, the context's deadline or the end of the sleep. ctx.err() then tells
        // whether to give up; the line stays consumed.
        cv.wait_until(lock, ctx.stopToken(), until, [] { return false; });
        if (auto err = ctx.err()) {
            return *err;
        }
    }
    Response r;
    r.stopReason = "end_turn";
    r.usage = line.usage;
    if (!line.text.empty()) {
        r.content.push_back(textBlock(line.text));
    }
    if (!line.tool.empty()) {
        r.content.push_back(toolUseBlock("toolu_s" + std::to_string(position), line.tool,
                                         line.args.empty() || line.args == "null" ? "{}" : line.args));
        r.stopReason = "tool_use";
    }
    // Applied last, so a stop_reason in the script overrides both end_turn and tool_use, even for
    // a line with a tool.
    if (!line.stopReason.empty()) {
        r.stopReason = line.stopReason;
    }
    return r;
}

} // namespace corvane::tools::assistant
