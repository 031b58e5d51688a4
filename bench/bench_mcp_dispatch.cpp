// The MCP layer's own cost per message: a tune tools/call line read, checked against its argument
// record and answered, beside nlohmann's bare parse and dump of the same line; and the tools/list
// answer of a catalogue the size of corv mcp's.
#include "internal/mcp/JsonRpc.hpp"
#include "internal/mcp/Schema.hpp"
#include "internal/mcp/Server.hpp"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

namespace {

using namespace corvane::tools::mcp;

const std::string kTuneLine =
    R"({"jsonrpc":"2.0","id":42,"method":"tools/call","params":{"name":"tune","arguments":{"frequency":"146.52",)"
    R"("mode":"nfm","squelch":"auto","device":"2","keep":false,"take_over":false},"_meta":{"progressToken":7}}})";

const Fields& tuneFields() {
    static const Fields f = {
        {"frequency", FieldKind::Text, "where to listen", false},
        {"mode", FieldKind::Text, "how to decode"},
        {"bandwidth", FieldKind::Text, "channel width"},
        {"squelch", FieldKind::Text, "mute below this level"},
        {"gain", FieldKind::Text, "receiver gain"},
        {"device", FieldKind::Text, "which radio"},
        {"audio", FieldKind::Flag, "also play it"},
        {"keep", FieldKind::Flag, "leave it running"},
        {"take_over", FieldKind::Flag, "move the radio anyway"},
    };
    return f;
}

void BM_BareParseDump(benchmark::State& state) {
    for (auto _ : state) {
        nlohmann::json msg = nlohmann::json::parse(kTuneLine);
        benchmark::DoNotOptimize(msg.dump());
    }
}
BENCHMARK(BM_BareParseDump);

void BM_ParseCheckDump(benchmark::State& state) {
    for (auto _ : state) {
        Json msg = Json::parse(kTuneLine, nullptr, false);
        const Json& params = msg["params"];
        auto why = checkArguments(tuneFields(), params["arguments"]);
        benchmark::DoNotOptimize(why);
        benchmark::DoNotOptimize(dumpLine(msg));
    }
}
BENCHMARK(BM_ParseCheckDump);

void BM_ToolsListAnswer(benchmark::State& state) {
    Server server({"corvane", "Corvane SDR", "0"}, "");
    const std::string description(400, 'd');
    for (int i = 0; i < 29; ++i) {
        Tool t;
        t.name = "tool_" + std::to_string(100 + i);
        t.description = description;
        t.fields = tuneFields();
        server.addTool(t);
    }
    const Json id = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dumpLine(resultMessage(id, server.toolList())));
    }
}
BENCHMARK(BM_ToolsListAnswer)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
