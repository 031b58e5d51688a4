/*
 * Keeps a conversation as a file of JSON lines and reads it back in a form that can be continued.
 * Messages and grants go through appendLine, one line each, with the provider key masked in
 * message lines. parseTranscript sorts the lines into messages and grants, counts those it cannot
 * use instead of failing, and merges neighbours of the same role so that user and assistant
 * alternate. answerDanglingCalls then relies on that alternation to give each unanswered tool use
 * a result.
 */
#include "internal/assistant/Transcript.hpp"

#include "internal/assistant/Json.hpp"
#include "internal/assistant/Scripted.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace corvane::tools::assistant {

MaybeError appendLine(const std::string& path, const std::string& line) {
    // Read access is needed for the pread below, O_APPEND puts each write at the end of the file,
    // and O_NOFOLLOW makes the open fail when the path's last component is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return Error::text("open " + path + ": " + std::strerror(errno));
    }
    std::string out;
    out.reserve(line.size() + 2);
    const off_t size = ::lseek(fd, 0, SEEK_END);
    // Starts as a newline so that an empty file, or a last byte that cannot be read, adds no
    // separator.
    char last = '\n';
    if (size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n') {
        out += '\n';
    }
    out += line;
    out += '\n';
    MaybeError failed;
    // Line and newlines go out together, so an interrupted append can damage only this line. A
    // short write is reported, not continued; the next append ends the partial line first.
    const ssize_t n = ::write(fd, out.data(), out.size());
    if (n < 0 || static_cast<size_t>(n) != out.size()) {
        failed = Error::text("write " + path + ": " + (n < 0 ? std::strerror(errno) : "short write"));
    }
    // A close error is reported only when the write succeeded, so the first failure is the one
    // returned.
    if (::close(fd) != 0 && !failed) {
        failed = Error::text("close " + path + ": " + std::strerror(errno));
    }
    return failed;
}

MaybeError appendTranscript(const std::string& path, const Message& message, const std::string& key) {
    return appendLine(path, maskTranscriptLine(encodeMessage(message), key));
}

std::string grantLine(const Grant& grant) {
    OJson rows = OJson::array();
    for (const auto& r : grant.rows) {
        rows.push_back(r);
    }
    // parseTranscript recognises this line by its "grant" member, not by its role, and skips it
    // when call_id is empty.
    OJson line = {{"role", "grant"}, {"grant", {{"rows", rows}, {"call_id", grant.callID}}}};
    return dumpJSON(line);
}

MaybeError appendGrant(const std::string& path, const Grant& grant) {
    return appendLine(path, grantLine(grant));
}

LoadedTranscript parseTranscript(std::string_view text) {
    LoadedTranscript out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline is still parsed; start then passes the end of the text and
        // the loop stops.
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = TrimSpace(text.substr(start, end - start));
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        const auto members = nlohmann::json::accept(line) ? rawMembers(line) : std::nullopt;
        if (!members) {
            ++out.skipped;
            continue;
        }
        std::string role;
        try {
            const auto r = nlohmann::json::parse(
                rawMember(*members, "role").empty() ? "null" : rawMember(*members, "role"));
            role = r.is_string() ? r.get<std::string>() : "";
        } catch (const std::exception&) {
        }
        const std::string_view grantRaw = rawMember(*members, "grant");
        // Tested before the message checks, as a grant line has no content and would be counted as
        // skipped there.
        if (!grantRaw.empty() && grantRaw != "null") {
            Grant g;
            try {
                const auto doc = nlohmann::json::parse(grantRaw);
                if (doc.is_object()) {
                    g.callID = doc.value("call_id", std::string());
                    if (doc.contains("rows") && doc["rows"].is_array()) {
                        for (const auto& r : doc["rows"]) {
                            if (r.is_string()) {
                                g.rows.push_back(r.get<std::string>());
                            }
                        }
                    }
                }
            } catch (const std::exception&) {
            }
            if (!g.callID.empty()) {
                out.grants.push_back(std::move(g));
            } else {
                ++out.skipped;
            }
            continue;
        }
        const std::string_view contentRaw = rawMember(*members, "content");
        auto blocks = contentRaw.empty() ? std::optional<std::vector<Block>>() : decodeBlocks(contentRaw);
        if ((role != "user" && role != "assistant") || !blocks || blocks->empty()) {
            ++out.skipped;
            continue;
        }
        // The kept history has to open with a user message, so assistant lines before the first
        // one are dropped.
        if (out.messages.empty() && role == "assistant") {
            ++out.skipped;
            continue;
        }
        // Two user lines in a row are normal: a stopped turn records its tool results, and the
        // next turn records the user's text. They become one message with the results first.
        if (!out.messages.empty() && out.messages.back().role == role) {
            auto& to = out.messages.back().content;
            to.insert(to.end(), std::make_move_iterator(blocks->begin()),
                      std::make_move_iterator(blocks->end()));
        } else {
            out.messages.push_back({role, std::move(*blocks)});
        }
    }
    // Runs last because it looks for results only in the very next message, which is complete only
    // after merging.
    out.messages = answerDanglingCalls(std::move(out.messages));
    return out;
}

Result<LoadedTranscript> loadTranscript(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Error::text("open " + path + ": " + std::strerror(errno));
    }
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad()) {
        return Error::text("read " + path + ": " + std::strerror(errno));
    }
    const std::string text = all.str();
    return parseTranscript(text);
}

// If an assistant message uses a and b and the next message answers only b, an error result for a
// is put at the front of that message. If no message follows, a user message is added to hold the
// results.
std::vector<Message> answerDanglingCalls(std::vector<Message> messages) {
    for (size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].role != "assistant") {
            continue;
        }
        std::set<std::string> answered;
        if (i + 1 < messages.size()) {
            for (const auto& b : messages[i + 1].content) {
                if (b.type == "tool_result") {
                    answered.insert(b.toolUseID);
                }
            }
        }
        std::vector<Block> missing;
        for (const auto& b : messages[i].content) {
            if (b.type == "tool_use" && answered.count(b.id) == 0) {
                missing.push_back(toolResultBlock(b.id, std::string(kInterrupted), true));
            }
        }
        if (missing.empty()) {
            continue;
        }
        if (i + 1 < messages.size()) {
            auto& next = messages[i + 1].content;
            // Results go before anything the user wrote, so the calls are answered first.
            next.insert(next.begin(), missing.begin(), missing.end());
        } else {
            messages.push_back({"user", std::move(missing)});
        }
    }
    return messages;
}

} // namespace corvane::tools::assistant
