// The assistant's client models against nlohmann's own reading and writing of the same texts: each
// model's pair runs in the same program, so the ratios hold on any machine.
#include "CorvaneClient/Assistant/AssistantModels.hpp"
#include "CorvaneClient/Assistant/AssistantStepDetail.hpp"
#include "CorvaneClient/Assistant/AssistantWords.hpp"
#include "CorvaneClient/Assistant/JSONValue.hpp"
#include "CorvaneClient/Assistant/UsageFold.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

namespace v1 = corvane::v1;
using namespace corvane::app;

// 100 turns, every other one the assistant's with six calls: 300 calls with their arguments,
// results and approval reasons, as a long session leaves them.
v1::Conversation longConversation() {
    v1::Conversation c;
    c.set_conversation_id("conv_1");
    c.set_state(v1::CONVERSATION_THINKING);
    c.set_provider("anthropic");
    c.set_model("claude-sonnet-5-5");
    for (int t = 0; t < 100; ++t) {
        v1::Turn* turn = c.add_turns();
        turn->set_turn_id("t" + std::to_string(t));
        turn->set_role(t % 2 == 0 ? v1::ROLE_USER : v1::ROLE_ASSISTANT);
        turn->set_text("what is active on two metres right now, and can you show it to me?");
        for (int i = 0; t % 2 == 1 && i < 6; ++i) {
            v1::ToolCall* call = turn->add_tools();
            call->set_call_id("c" + std::to_string(t * 6 + i));
            call->set_tool(i % 2 ? "tune" : "snapshot");
            call->set_arguments_json(R"({"frequency":"146.52","mode":"nfm","squelch_db":-30,"band":"2m"})");
            call->set_state(v1::TOOL_CALL_DONE);
            call->set_result_text("tuned chan_1 to 146.520 MHz\nsquelch at -30 dB");
            call->set_result_json(R"({"channel":"chan_1","frequency_hz":146520000})");
            call->set_reason("another channel or client is using the radio: ch1 (146.5 MHz, cli:corv)");
        }
    }
    return c;
}

std::vector<std::string> argumentTexts(const v1::Conversation& c) {
    std::vector<std::string> out;
    for (const auto& t : c.turns()) {
        for (const auto& call : t.tools()) {
            out.push_back(call.arguments_json());
        }
    }
    return out;
}

void BM_ConversationView(benchmark::State& state) {
    const v1::Conversation c = longConversation();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ConversationView(c));
    }
}
BENCHMARK(BM_ConversationView)->Unit(benchmark::kMicrosecond);

// The peer: nlohmann reading each call's arguments once.
void BM_ConversationArgumentsParse(benchmark::State& state) {
    const auto texts = argumentTexts(longConversation());
    for (auto _ : state) {
        for (const std::string& t : texts) {
            benchmark::DoNotOptimize(nlohmann::json::parse(t));
        }
    }
}
BENCHMARK(BM_ConversationArgumentsParse)->Unit(benchmark::kMicrosecond);

// About 1 MiB: 5,000 records of a scan.
std::string bigResult() {
    std::string out = "[";
    for (int i = 0; i < 5000; ++i) {
        out +=
            (i ? "," : "") + std::string(R"({"name":"channel )") + std::to_string(i) +
            R"(","frequency_hz":)" + std::to_string(144000000 + i * 12500) +
            R"(,"mode":"nfm","snr_db":12.5,"description":"a busy repeater with a long description of what it )"
            R"(carries and more","tags":["a","b"]})";
    }
    return out + "]";
}

void BM_StepDetail(benchmark::State& state) {
    const std::string result = bigResult();
    for (auto _ : state) {
        benchmark::DoNotOptimize(StepDetail("", "", result));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * result.size()));
}
BENCHMARK(BM_StepDetail)->Unit(benchmark::kMillisecond);

void BM_StepDetailParsePeer(benchmark::State& state) {
    const std::string result = bigResult();
    for (auto _ : state) {
        benchmark::DoNotOptimize(nlohmann::json::parse(result));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * result.size()));
}
BENCHMARK(BM_StepDetailParsePeer)->Unit(benchmark::kMillisecond);

void BM_Pretty(benchmark::State& state) {
    const std::string result = bigResult();
    for (auto _ : state) {
        benchmark::DoNotOptimize(AssistantWords::pretty(result));
    }
}
BENCHMARK(BM_Pretty)->Unit(benchmark::kMillisecond);

void BM_PrettyPeer(benchmark::State& state) {
    const std::string result = bigResult();
    for (auto _ : state) {
        benchmark::DoNotOptimize(nlohmann::json::parse(result).dump(2));
    }
}
BENCHMARK(BM_PrettyPeer)->Unit(benchmark::kMillisecond);

// The depth cap costs only its count: the bounded reader against nlohmann's own.
void BM_BoundedParse(benchmark::State& state) {
    const std::string result = bigResult();
    for (auto _ : state) {
        benchmark::DoNotOptimize(JSONValue::parse(result));
    }
}
BENCHMARK(BM_BoundedParse)->Unit(benchmark::kMillisecond);

void BM_UsageFold(benchmark::State& state) {
    std::vector<v1::UsageLine> lines;
    for (int i = 0; i < 10000; ++i) {
        v1::UsageLine l;
        l.set_day("2026-03-" + std::to_string(10 + i % 20));
        l.set_provider(i % 3 ? "anthropic" : "openai");
        l.set_model(i % 2 ? "claude-sonnet-5-5" : "gpt-5");
        l.set_feature(i % 5 ? "assistant" : "speech");
        l.set_scope_id("conv_" + std::to_string(i % 400));
        l.set_requests(3);
        l.set_input_tokens(12000);
        l.set_output_tokens(800);
        lines.push_back(l);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(UsageFold(lines, UsageFold::Period::day, std::string("2026-03-01")));
    }
}
BENCHMARK(BM_UsageFold)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
