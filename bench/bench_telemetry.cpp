// One telemetry call's path for channel meters: 32 channels publish a meter record each, the merge
// takes them in one pass, and the writer numbers each into a null writer. Time per iteration / 32
// is the cost of one message.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "CorvaneServer/Services/TelemetryFilter.hpp"
#include "CorvaneServer/Services/TelemetryMerge.hpp"
#include "CorvaneServer/Services/TelemetryOutput.hpp"
#include "CorvaneServer/Services/tests/TelemetryTestSupport.hpp"

namespace {

using namespace corvane::server;

constexpr int channelCount = 32;

void BM_TelemetryMerge(benchmark::State& state) {
    testing::FakeSession session;
    const auto capture = session.addCapture();
    std::vector<std::shared_ptr<testing::FakeChannel>> channels;
    for (int i = 0; i < channelCount; ++i)
        channels.push_back(session.addChannel(capture->id(), false));
    TelemetryOutput output;
    TelemetryMerge merge(session, nullptr, TelemetryFilter(std::nullopt, std::nullopt, {corvane::v1::METER}),
                         output);
    const auto now = std::chrono::steady_clock::now();
    std::uint64_t index = 0;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        ++index;
        for (const auto& channel : channels)
            channel->meter(index);
        merge.pass(now);
        for (int i = 0; i < channelCount; ++i) {
            auto msg = output.next(std::chrono::milliseconds(0));
            bytes += msg ? msg->ByteSizeLong() : 0; // the null writer: only the size is looked at
        }
    }
    benchmark::DoNotOptimize(bytes);
    if (output.lastSeq() != index * channelCount)
        state.SkipWithError("messages were lost on the way");
    state.SetItemsProcessed(state.iterations() * channelCount);
}
BENCHMARK(BM_TelemetryMerge);

} // namespace

BENCHMARK_MAIN();
