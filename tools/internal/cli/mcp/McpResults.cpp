/*
 * Turns messages, mixed values and errors into the results a tool call returns. A successful
 * result holds an optional prose block followed by a JSON block, and protoResult falls back to a
 * failure when the message cannot be converted. Errors are first reworded by personFacing, whereas
 * toolFailure takes finished text, so callers choose between the two by whether they hold an Error
 * or a sentence.
 */
#include "internal/cli/mcp/McpResults.hpp"

#include <google/protobuf/message.h>
#include <google/protobuf/util/json_util.h>

#include <cmath>

namespace corvane::tools::cli {

namespace {

// With this handler dump puts a replacement character in place of invalid UTF-8; the default
// handler would throw.
constexpr auto kReplace = nlohmann::ordered_json::error_handler_t::replace;

// Non-finite numbers have no JSON form; they become null.
void finiteOnly(nlohmann::ordered_json& v) {
    if (v.is_number_float() && !std::isfinite(v.get<double>())) {
        v = nullptr;
    } else if (v.is_structured()) {
        // Children are taken by reference, so objects and arrays are corrected in place at any
        // depth.
        for (auto& child : v) {
            finiteOnly(child);
        }
    }
}

} // namespace

Result<std::string> protoJSON(const google::protobuf::Message& msg) {
    std::string out;
    const auto status = google::protobuf::util::MessageToJsonString(msg, &out);
    if (!status.ok()) {
        return Error::text(std::string(status.message()));
    }
    return out;
}

mcp::ToolResult jsonResult(const std::string& text, const std::string& json) {
    mcp::ToolResult r;
    std::string prose = text;
    // Trailing newlines are reduced to exactly one: "a\n\n" becomes "a\n", while text made only of
    // newlines leaves no prose block, and the JSON is then the sole content.
    while (!prose.empty() && prose.back() == '\n') {
        prose.pop_back();
    }
    if (!prose.empty()) {
        r.content.push_back({"text", prose + "\n", "", ""});
    }
    r.content.push_back({"text", json, "", ""});
    return r;
}

mcp::ToolResult protoResult(const google::protobuf::Message& msg, const std::string& text) {
    auto json = protoJSON(msg);
    if (!json.ok()) {
        return toolFailure(json.error().message());
    }
    return jsonResult(text, *json);
}

Result<std::string> composite(const std::vector<std::pair<std::string, CompositePart>>& parts) {
    // Parts are joined as text so a message keeps the proto3 mapping's own key order.
    std::string out = "{";
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto& [name, part] = parts[i];
        // Dumping the name as a JSON string adds the quotes and escapes special characters in it.
        out += (i == 0 ? "" : ",") + nlohmann::ordered_json(name).dump() + ":";
        if (std::holds_alternative<std::monostate>(part)) {
            out += "null";
        } else if (const auto* t = std::get_if<JSONText>(&part)) {
            // The text is pasted in without being parsed, so the caller must supply valid JSON or
            // the whole object is broken.
            out += t->text.empty() ? "null" : t->text;
        } else if (const auto* m = std::get_if<const google::protobuf::Message*>(&part)) {
            if (*m == nullptr) {
                out += "null";
                continue;
            }
            auto json = protoJSON(**m);
            // One message that fails to convert fails the whole composite; no partial object is
            // returned.
            if (!json.ok()) {
                return json.error();
            }
            out += *json;
        } else {
            // Works on a copy because finiteOnly changes its argument and the parts are const.
            nlohmann::ordered_json v = std::get<nlohmann::ordered_json>(part);
            finiteOnly(v);
            out += v.dump(-1, ' ', false, kReplace);
        }
    }
    return out + "}";
}

std::string personFacing(const Error& err) {
    if (const ExitError* e = findExit(err)) {
        return e->message;
    }
    const DaemonError* d = err.find<DaemonError>();
    if (d == nullptr || d->code.empty()) {
        return err.message();
    }
    std::string text = err.message();
    // With code BUSY and target dev1, "BUSY: radio in use" becomes "radio in use (dev1) [BUSY]".
    // The prefix is removed so the code appears once, and the target is added only if the message
    // does not already mention it.
    if (const auto at = text.find(d->code + ": "); at != std::string::npos) {
        text.erase(at, d->code.size() + 2);
    }
    if (!d->target.empty() && text.find(d->target) == std::string::npos) {
        text += " (" + d->target + ")";
    }
    return text + " [" + d->code + "]";
}

mcp::ToolResult toolError(const Error& err) {
    return toolFailure(personFacing(err));
}

mcp::ToolResult toolFailure(const std::string& text) {
    return mcp::ToolResult::failure(text);
}

} // namespace corvane::tools::cli
