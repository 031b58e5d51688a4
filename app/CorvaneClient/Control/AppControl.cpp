/*
 * Writes the automation channel's files and turns their bytes back into records. Ready and answer
 * files are read along one path: document() parses the bytes or throws, and fromJSON() then takes
 * the keys out through ControlFields. The command stream goes through ControlLines instead, which
 * keeps an unfinished line between calls to append() and hands back complete lines as text,
 * without parsing them. Failures of the file system surface as std::system_error, failures of
 * content as ControlError.
 */
#include "CorvaneClient/Control/AppControl.hpp"

#include "CorvaneClient/Text/CanonicalText.hpp"
#include "common/Utf8.hpp"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace corvane::app {

namespace {

using json = nlohmann::json;

// Takes the code as an argument because errno may be changed by the cleanup that runs before the
// throw.
std::system_error posixError(int code, const std::filesystem::path& path) {
    return std::system_error(code, std::generic_category(), path.string());
}

// Invalid sequences become U+FFFD, as a reader decoding the line as UTF-8 would see them.
std::string repaired(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            out.push_back(bytes[at++]);
            continue;
        }
        // A bad sequence adds one U+FFFD per step, however many bytes the step covers, and the
        // loop moves on by the same length.
        const common::Utf8Step step = common::utf8StepAt(bytes, at);
        if (step.valid) {
            out.append(bytes, at, step.length);
        } else {
            out.append("\xEF\xBF\xBD");
        }
        at += step.length;
    }
    return out;
}

} // namespace

std::optional<std::string> AppControl::directory(const Environment& env) {
    const auto it = env.find(environmentKey);
    // A variable set to nothing counts as not set, which agrees with the hasNonEmpty test in
    // isStaged.
    if (it == env.end() || it->second.empty()) {
        return std::nullopt;
    }
    return it->second;
}

bool AppControl::isStaged(const Environment& env) {
    return hasNonEmpty(env, "CORVANE_APP_STAGE") || hasNonEmpty(env, environmentKey);
}

void AppControl::writeReplacing(std::string_view bytes, const std::filesystem::path& destination) {
    // Kept in the destination's own directory because rename cannot cross file systems. For
    // out/7.json and process 42 the name is out/.7.json.42.tmp, so two calls in one process for
    // the same destination must not overlap.
    const std::filesystem::path temporary =
        destination.parent_path() /
        ("." + destination.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
    // Exclusive and never through a link: a name planted beforehand is refused, not written into.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Thrown without an unlink: when the name already existed, the file there was not made by this
    // call.
    if (fd < 0) {
        throw posixError(errno, temporary);
    }
    int failure = 0;
    for (std::size_t done = 0; done < bytes.size() && failure == 0;) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // An interrupted write leaves failure at 0 and done unmoved, so the loop tries the
            // same bytes again. A short write is handled likewise, by going on from the new
            // offset.
            if (errno != EINTR) {
                failure = errno;
            }
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    // Synced before the rename, so that after a crash the destination's name does not lead to
    // contents that never reached the disk.
    if (failure == 0 && ::fsync(fd) != 0) {
        failure = errno;
    }
    // Closed even after a failure, so the descriptor is not leaked; the first error is the one
    // reported.
    if (::close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure != 0) {
        ::unlink(temporary.c_str());
        throw posixError(failure, temporary);
    }
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        // Saved before unlink, which may overwrite errno.
        const int code = errno;
        ::unlink(temporary.c_str());
        throw posixError(code, destination);
    }
}

json ControlReady::json() const {
    return {{"ok", ok}, {"pid", pid}, {"window_number", windowNumber}, {"scale", scale}, {"error", error}};
}

ControlReady ControlReady::fromJSON(const nlohmann::json& value) {
    const ControlFields f(value, "ready");
    ControlReady r;
    r.ok = f.required(f.boolean("ok"), "ok");
    r.pid = f.required(f.signedInteger("pid"), "pid");
    r.windowNumber = f.required(f.signedInteger("window_number"), "window_number");
    r.scale = f.required(f.number("scale"), "scale");
    r.error = f.required(f.text("error"), "error");
    return r;
}

namespace {

nlohmann::json document(std::string_view bytes) {
    auto parsed = ControlJSON::parse(bytes);
    if (!parsed.value) {
        throw ControlError(parsed.error);
    }
    return std::move(*parsed.value);
}

} // namespace

ControlReady ControlReady::read(std::string_view bytes) {
    return fromJSON(document(bytes));
}

std::string ControlAnswer::path(int64_t id) {
    return std::string(AppControl::outName) + "/" + std::to_string(id) + ".json";
}

JSONValue ControlAnswer::resultOf(const nlohmann::json& record) {
    // encoded() throws ControlError first for a value that has no JSON form.
    auto value = JSONValue::parse(AppControl::encoded(record));
    if (!value) {
        throw ControlError("the result does not read back as JSON");
    }
    return std::move(*value);
}

json ControlAnswer::json() const {
    return {{"id", id}, {"ok", ok}, {"error", error}, {"files", files}, {"result", result.node()}};
}

ControlAnswer ControlAnswer::fromJSON(const nlohmann::json& value) {
    const ControlFields f(value, "answer");
    ControlAnswer a;
    a.id = f.required(f.signedInteger("id"), "id");
    a.ok = f.required(f.boolean("ok"), "ok");
    a.error = f.required(f.text("error"), "error");
    a.files = f.required(f.texts("files"), "files");
    // Looked up directly and not through ControlFields, which reads null as absent: a null result
    // is a value here, and only a missing key is refused.
    const auto it = value.find("result");
    if (it == value.end()) {
        throw ControlError("answer lacks \"result\"");
    }
    // Through the value's own reader, so numbers take its form.
    auto parsed = JSONValue::parse(ControlJSON::write(*it));
    if (!parsed) {
        throw ControlError("answer \"result\" is not a JSON value");
    }
    a.result = std::move(*parsed);
    return a;
}

ControlAnswer ControlAnswer::read(std::string_view bytes) {
    return fromJSON(document(bytes));
}

void ControlLines::finish(std::string_view line, std::vector<std::string>& out) {
    std::string text = repaired(line);
    const std::string_view trimmed = trimmedText(text);
    if (!trimmed.empty()) {
        // Copied into the list because the trimmed view must not outlive the local text.
        out.emplace_back(trimmed);
    }
}

// Each turn of the loop deals with one line or the unfinished tail. "a\nb" gives "a" and keeps "b"
// in pending; a following "c\n" gives "bc".
std::vector<std::string> ControlLines::append(std::string_view chunk) {
    std::vector<std::string> out;
    while (!chunk.empty()) {
        const std::size_t feed = chunk.find('\n');
        // Still inside a line already counted as too long: its bytes are thrown away until the
        // line feed, and normal reading resumes after it.
        if (skipping_) {
            if (feed == std::string_view::npos) {
                return out;
            }
            skipping_ = false;
            chunk.remove_prefix(feed + 1);
            continue;
        }
        const std::size_t take = feed == std::string_view::npos ? chunk.size() : feed;
        // Tested before anything is appended, which is what keeps pending below the limit. The
        // line feed is not counted: 1048575 bytes pass and 1048576 are dropped.
        if (pending.size() + take >= lineLimit) {
            ++overlong_;
            pending.clear();
            // When the line feed is in this chunk the long line ends here, and the next one is
            // read normally.
            skipping_ = feed == std::string_view::npos;
            chunk.remove_prefix(feed == std::string_view::npos ? chunk.size() : feed + 1);
            continue;
        }
        if (feed == std::string_view::npos) {
            // Held back until its line feed arrives, so a half-written command is not handed out.
            pending.append(chunk);
            return out;
        }
        if (pending.empty()) {
            finish(chunk.substr(0, feed), out);
        } else {
            pending.append(chunk.substr(0, feed));
            finish(pending, out);
            pending.clear();
        }
        chunk.remove_prefix(feed + 1);
    }
    return out;
}

std::size_t ControlLines::takeOverlong() {
    const std::size_t n = overlong_;
    overlong_ = 0;
    return n;
}

} // namespace corvane::app
