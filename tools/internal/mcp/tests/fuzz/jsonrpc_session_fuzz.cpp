// Bytes from an MCP client, split into lines and dispatched through one session of a server with
// one tool and one resource template; every answer is dumped as it would be written.
#include "internal/mcp/Connection.hpp"

#include <cstddef>
#include <cstdint>

using namespace corvane::tools::mcp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Server* server = [] {
        auto* s = new Server({"corvane", "Corvane SDR", "0"}, "fuzz");
        Tool t;
        t.name = "echo";
        t.fields = {{"word", FieldKind::Text, "w", false},
                    {"n", FieldKind::Uint32, "n"},
                    {"tags", FieldKind::Words, "t"}};
        t.handler = [](const corvane::tools::Context&, const Json& args) {
            ToolResult r;
            r.content.push_back({"text", args.dump(-1, ' ', false, Json::error_handler_t::replace), "", ""});
            return r;
        };
        s->addTool(t);
        ResourceTemplate res;
        res.uriTemplate = "corv://x/{id}";
        res.read = [](const corvane::tools::Context&, const std::string& uri) {
            ResourceText text;
            text.text = uri;
            return text;
        };
        s->addResourceTemplate(res);
        return s;
    }();
    Connection conn(
        *server, [](const Json& msg) { (void)dumpLine(msg); }, {}, 1);
    LineReader reader([&conn](std::string_view line) { conn.receive(line); }, [&conn] { conn.oversized(); },
                      4096);
    reader.feed(std::string_view(reinterpret_cast<const char*>(data), size));
    reader.finish();
    conn.close();
    return 0;
}
