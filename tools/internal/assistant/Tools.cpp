/*
 * Gathers the tools the model may call and turns their answers into text for it. Tools::create
 * opens an in-memory session with the tool server, lists its tools, adds the client's view tools
 * that pass the name checks, and ends with undo. Tools::call sends one request over that session
 * and polls for the answer, which splitResult separates into text and JSON. forModel and
 * modelContent then cut long results and mark those that carry received text. View tools and undo
 * are only defined here; the worker carries them out.
 */
#include "internal/assistant/Tools.hpp"

#include "internal/assistant/Json.hpp"
#include "internal/mcp/MemoryTransport.hpp"
#include "pkg/corvane/base/Format.hpp"

namespace corvane::tools::assistant {

namespace {

bool receivedTool(const std::string& tool) {
    return tool == "query_records" || tool == "list_entities";
}

// Looks only for a top-level "records" member, so an array, a nested "records" or text that does
// not parse gives false.
bool hasRecords(const std::string& json) {
    if (json.empty()) {
        return false;
    }
    try {
        const auto doc = nlohmann::json::parse(json);
        return doc.is_object() && doc.contains("records");
    } catch (const std::exception&) {
        return false;
    }
}

// The longest prefix of at most max bytes that ends on a whole UTF-8 sequence.
std::string_view utf8Prefix(std::string_view s, size_t max) {
    if (s.size() <= max) {
        return s;
    }
    size_t end = max;
    // Step back over a sequence the cut left incomplete.
    size_t lead = end;
    // For a three-byte character cut after its second byte, one step back reaches the lead byte:
    // need is 3, only 2 bytes are there, and end moves to before the character. A character that
    // is complete at the cut stays. Three steps are enough, as a UTF-8 sequence has at most three
    // continuation bytes.
    while (lead > 0 && (static_cast<unsigned char>(s[lead - 1]) & 0xC0) == 0x80 && end - lead < 3) {
        --lead;
    }
    if (lead > 0) {
        const auto c = static_cast<unsigned char>(s[lead - 1]);
        const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (need > 1 && end - (lead - 1) < need) {
            end = lead - 1;
        }
    }
    return s.substr(0, end);
}

} // namespace

ToolDef undoToolDef() {
    return {
        "undo",
        "put back the last tuning or setting the assistant changed: the values a set replaced, or stop the "
        "channel a tune made. Takes no arguments; each call undoes one more.",
        "{\"type\":\"object\",\"properties\":{}}"};
}

bool viewToolName(const std::string& name) {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    // Compares bytes with ASCII ranges, so a letter outside ASCII is refused whatever the locale.
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

Result<std::unique_ptr<Tools>>
Tools::create(const Context& ctx, const mcp::Server& server,
              const google::protobuf::RepeatedPtrField<v1::ViewTool>& viewTools) {
    std::unique_ptr<Tools> t(new Tools());
    t->cs_ = std::make_unique<mcp::MemoryClient>(server, ctx);
    auto init = t->cs_->initialize("corv-assistant", "1");
    if (!init || !init->contains("result")) {
        t->close();
        const std::string why = init && init->contains("error") ? dumpJSON((*init)["error"]) : "no answer";
        return Error::text("the tool server: " + why);
    }
    const auto& result = (*init)["result"];
    if (result.contains("instructions") && result["instructions"].is_string()) {
        t->instructions_ = result["instructions"].get<std::string>();
    }
    auto listed = t->cs_->request("tools/list", nlohmann::json::object());
    if (!listed || !listed->contains("result") || !(*listed)["result"].contains("tools")) {
        t->close();
        const std::string why =
            listed && listed->contains("error") ? dumpJSON((*listed)["error"]) : "no answer";
        return Error::text("the tool server's tools: " + why);
    }
    for (const auto& tool : (*listed)["result"]["tools"]) {
        const std::string name = tool.value("name", std::string());
        ToolDef def;
        def.name = name;
        def.description = tool.value("description", std::string());
        def.inputSchema =
            tool.contains("inputSchema") ? dumpJSON(tool["inputSchema"]) : "{\"type\":\"object\"}";
        t->defs_.push_back(std::move(def));
        t->server_.insert(name);
        // Only an explicit readOnlyHint of true makes a tool read-only. One without annotations
        // counts as a write in isWrite.
        if (tool.contains("annotations") && tool["annotations"].is_object() &&
            tool["annotations"].value("readOnlyHint", false)) {
            t->readOnly_.insert(name);
        }
    }
    for (const auto& v : viewTools) {
        const std::string& name = v.name();
        if (!viewToolName(name)) {
            t->dropped_.push_back(Quote(name) + ": a tool name is 1 to 64 letters, digits, _ or -");
            continue;
        }
        // Server tools are registered before this loop, so a clash always drops the client's tool
        // and never the radio's.
        if (t->isServer(name) || name == "undo") {
            t->dropped_.push_back(name + ": a client cannot take the name of a radio tool or undo");
            continue;
        }
        if (t->isView(name)) {
            t->dropped_.push_back(name + ": declared twice");
            continue;
        }
        std::string schema = "{\"type\":\"object\"}";
        // A missing or unparsable schema does not cost the client its tool; it is offered with a
        // schema that accepts any object.
        if (!v.input_schema_json().empty() && nlohmann::json::accept(v.input_schema_json())) {
            schema = v.input_schema_json();
        }
        t->defs_.push_back({name, v.description(), schema});
        t->view_.insert(name);
    }
    // undo is put in neither server_ nor view_, so callers have to test for it by name, as isWrite
    // does.
    t->defs_.push_back(undoToolDef());
    return t;
}

Tools::~Tools() {
    close();
}

void Tools::close() {
    if (cs_) {
        cs_->close();
    }
}

bool Tools::isWrite(const std::string& name) const {
    // View tools and unknown names are not writes.
    return name == "undo" || (isServer(name) && readOnly_.count(name) == 0);
}

ToolResult Tools::call(const Context& ctx, const std::string& name, const std::string& arguments) {
    nlohmann::json args = nlohmann::json::object();
    try {
        // Empty arguments mean a call without any and are sent as an empty object.
        if (!arguments.empty()) {
            args = nlohmann::json::parse(arguments);
        }
    } catch (const std::exception& e) {
        return {std::string("the arguments are not JSON: ") + e.what(), "", true};
    }
    const auto id = cs_->send("tools/call", {{"name", name}, {"arguments", std::move(args)}});
    // The server's own calls are bounded; this only keeps a lost answer from holding the turn.
    const auto until = Clock::now() + std::chrono::minutes(10);
    while (Clock::now() < until) {
        if (ctx.stopToken().stop_requested()) {
            cs_->notify("notifications/cancelled", {{"requestId", id}, {"reason", "stopped"}});
            return {"stopped", "", true};
        }
        // The short wait bounds how long a stop request goes unnoticed to about 100 ms; an empty
        // answer just means another round.
        auto answer = cs_->await(id, std::chrono::milliseconds(100));
        if (!answer) {
            continue;
        }
        if (answer->contains("error")) {
            const auto& e = (*answer)["error"];
            return {e.value("message", dumpJSON(e)), "", true};
        }
        return splitResult((*answer)["result"]);
    }
    return {"the tool server did not answer the " + name + " call", "", true};
}

ToolResult splitResult(const nlohmann::json& result) {
    std::vector<std::string> texts;
    if (result.contains("content") && result["content"].is_array()) {
        for (const auto& c : result["content"]) {
            if (c.is_object() && c.value("type", std::string()) == "text" && c.contains("text") &&
                c["text"].is_string()) {
                texts.push_back(c["text"].get<std::string>());
            }
        }
    }
    ToolResult r;
    if (!texts.empty()) {
        const std::string last(TrimSpace(texts.back()));
        // Only a last block that is a whole JSON object or array is taken as the JSON part. A last
        // block of "42" is valid JSON too, but stays text, as does an object that is followed by
        // another text block.
        if ((!last.empty() && (last[0] == '{' || last[0] == '[')) && nlohmann::json::accept(last)) {
            r.json = last;
            texts.pop_back();
        }
    }
    for (const auto& t : texts) {
        r.text += t;
    }
    while (!r.text.empty() && r.text.back() == '\n') {
        r.text.pop_back();
    }
    r.isError = result.value("isError", false);
    return r;
}

std::string modelContent(const ToolResult& result, bool received) {
    const std::string whole = result.forModel();
    const bool cut = whole.size() > kModelResultLimit;
    // The cut comes before the quoting, so it cannot split a JSON escape or lose the closing
    // quote. The limit therefore applies to the unquoted text, and the prefix, the escapes and the
    // note come on top of it.
    std::string text = cut ? std::string(utf8Prefix(whole, kModelResultLimit)) : whole;
    if (received) {
        text = std::string(kReceivedPrefix) + jsonString(text);
    }
    // Added after the quoting so that the note stands outside the received text. Its 32 KB is
    // kModelResultLimit written out by hand.
    if (cut) {
        text += "\n(result cut at 32 KB; ask for fewer)";
    }
    return text;
}

std::string forModel(const std::string& tool, const ToolResult& result) {
    // An error result is not marked here, even from a tool that returns received text.
    const bool received = !result.isError && (receivedTool(tool) || hasRecords(result.json));
    return modelContent(result, received);
}

} // namespace corvane::tools::assistant
