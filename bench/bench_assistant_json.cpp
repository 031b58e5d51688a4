// The assistant worker's JSON paths: what one model step costs before and after the network.
#include "internal/assistant/Anthropic.hpp"
#include "internal/assistant/Json.hpp"
#include "internal/assistant/Transcript.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace corvane::tools::assistant;

const std::string kKey = "sk-ant-api03-0123456789abcdefghijklmnopqrstuvwxyz";

// 200 messages of about 5 KB each: user text, tool uses and their results.
std::vector<Message> transcript(size_t messages, size_t bytesEach) {
    std::vector<Message> out;
    const std::string filler(bytesEach, 'x');
    for (size_t i = 0; i < messages; ++i) {
        if (i % 2 == 0) {
            out.push_back({"user", {toolResultBlock("toolu_" + std::to_string(i), filler)}});
        } else {
            out.push_back(
                {"assistant",
                 {textBlock(filler.substr(0, bytesEach / 2)),
                  toolUseBlock("toolu_" + std::to_string(i + 1), "tune", "{\"frequency\":\"446.1625\"}")}});
        }
    }
    return out;
}

void BM_MessagesRequest(benchmark::State& state) {
    const auto t = transcript(200, 5000);
    const std::vector<ToolDef> tools(30, ToolDef{"tool", "does a thing", "{\"type\":\"object\"}"});
    for (auto _ : state) {
        benchmark::DoNotOptimize(messagesRequest("claude", "system prompt", tools, t));
    }
}
BENCHMARK(BM_MessagesRequest)->Unit(benchmark::kMillisecond);

// An 8 MiB answer: text blocks of 4,000 bytes, then a tool use.
std::string bigResponse() {
    std::string body = R"({"id":"m","content":[)";
    const std::string block = R"({"type":"text","text":")" + std::string(4000, 'y') + R"("},)";
    while (body.size() + block.size() < 8388608 - 200) {
        body += block;
    }
    body +=
        R"({"type":"tool_use","id":"toolu_1","name":"tune","input":{"frequency":"446.1625"}}],"stop_reason":"tool_use","usage":{"input_tokens":1,"output_tokens":2}})";
    return body;
}

void BM_DecodeResponse(benchmark::State& state) {
    const std::string body = bigResponse();
    for (auto _ : state) {
        auto r = messagesResponse(body, kKey);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeResponse)->Unit(benchmark::kMillisecond);

// The reference: one plain parse of the same body into a document, which decoding once must not exceed
// by much.
void BM_ParseResponseOnce(benchmark::State& state) {
    const std::string body = bigResponse();
    for (auto _ : state) {
        auto doc = nlohmann::json::parse(body);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseResponseOnce)->Unit(benchmark::kMillisecond);

std::string maskText() {
    std::string text;
    while (text.size() < (1 << 20)) {
        text += "a tool result quoting sk-ant-api03-0123456789abcdefghijklmno and then more text; ";
    }
    text += kKey;
    return text;
}

void BM_MaskKey(benchmark::State& state) {
    const std::string text = maskText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(replaceAll(text, kKey, "[key]"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MaskKey)->Unit(benchmark::kMicrosecond);

// The baseline: every occurrence found with string_view::find.
void BM_FindKey(benchmark::State& state) {
    const std::string text = maskText();
    const std::string_view view(text);
    for (auto _ : state) {
        size_t count = 0;
        for (size_t at = view.find(kKey); at != std::string_view::npos;
             at = view.find(kKey, at + kKey.size())) {
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindKey)->Unit(benchmark::kMicrosecond);

void BM_LoadTranscript(benchmark::State& state) {
    std::string file;
    const auto t = transcript(2000, 5000);
    for (const auto& m : t) {
        file += encodeMessage(m) + "\n";
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseTranscript(file));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_LoadTranscript)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
