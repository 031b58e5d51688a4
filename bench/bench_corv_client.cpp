// corv's client hot paths: the stream hand-off from a pump thread, bulk payload decoding, frequencies.
#include "pkg/corvane/Payload.hpp"
#include "pkg/corvane/base/Notifier.hpp"
#include "pkg/corvane/base/StreamQueue.hpp"
#include "pkg/units/Frequency.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace corvane::tools;

// Takes the next value, sleeping on the notifier while the queue is empty.
template <class T> bool take(StreamQueue<T>& q, Notifier& n, T& out, const std::stop_token& stop) {
    while (true) {
        // Must be read before tryPop. A value pushed after an empty pop then moves the generation
        // past seen, and the wait returns instead of sleeping through it.
        const uint64_t seen = n.generation();
        const Take t = q.tryPop(out);
        if (t == Take::Value) {
            return true;
        }
        // Looked at only when the pop gave no value, so values already queued are still handed out
        // after a stop request.
        if (t == Take::Closed || stop.stop_requested()) {
            return false;
        }
        // The second only bounds one sleep; when it runs out the loop tries the queue again.
        n.wait(seen, Clock::now() + std::chrono::seconds(1), stop);
    }
}

// A pump thread pushing as fast as it can into a 64-deep queue; the consumer waits on the notifier.
void BM_PumpQueueNotifierThroughput(benchmark::State& state) {
    auto notifier = std::make_shared<Notifier>();
    // The queue must be given the same notifier that take waits on, or a push would not wake the
    // consumer.
    StreamQueue<int64_t> q(64, notifier);
    std::stop_source stop;
    const Context ctx(stop.get_token());
    // Declared after everything the lambda refers to, so it is destroyed, and joined, before them.
    std::jthread pump([&] {
        int64_t i = 0;
        while (q.push(i++, ctx)) {
        }
    });
    int64_t v = 0;
    for (auto _ : state) {
        if (!take(q, *notifier, v, stop.get_token())) {
            state.SkipWithError("queue closed");
            break;
        }
        benchmark::DoNotOptimize(v);
    }
    // The jthread joins when it leaves scope, and the lambda takes no stop token of its own.
    // Without this stop and close, the pump could keep pushing or stay blocked on a full queue,
    // and the join would hang.
    stop.request_stop();
    q.close(std::nullopt);
    state.SetItemsProcessed(state.iterations());
}
// Wall time, because the consumer may sleep in the notifier and CPU time would leave that out.
BENCHMARK(BM_PumpQueueNotifierThroughput)->UseRealTime();

// One message there and one back through two queues and their notifiers: half of it is a wake-up.
void BM_PumpQueueNotifierRoundTrip(benchmark::State& state) {
    auto toPump = std::make_shared<Notifier>();
    auto fromPump = std::make_shared<Notifier>();
    StreamQueue<int64_t> there(64, toPump), back(64, fromPump);
    std::stop_source stop;
    const Context ctx(stop.get_token());
    std::jthread pump([&] {
        int64_t v = 0;
        // Echoes each value back; a failed take or a failed push ends the thread.
        while (take(there, *toPump, v, stop.get_token()) && back.push(v, ctx)) {
        }
    });
    int64_t i = 0, v = 0;
    for (auto _ : state) {
        // The next message goes out only after the last one is back, so neither queue ever holds
        // more than one.
        there.push(i++, ctx);
        if (!take(back, *fromPump, v, stop.get_token())) {
            state.SkipWithError("queue closed");
            break;
        }
    }
    // Both queues are closed because the pump may be waiting to take from one or to push into the
    // other.
    stop.request_stop();
    there.close(std::nullopt);
    back.close(std::nullopt);
}
BENCHMARK(BM_PumpQueueNotifierRoundTrip)->UseRealTime();

std::string payloadOf(size_t bytes) {
    std::string p(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) {
        // As 37 is odd, the bytes run through all 256 values before repeating: 11, 48, 85 and so
        // on.
        p[i] = static_cast<char>((i * 37 + 11) & 0xff);
    }
    return p;
}

void BM_DecodeAudioS16(benchmark::State& state) {
    const size_t samples = static_cast<size_t>(state.range(0));
    // Two bytes a sample, so 960 samples need 1920 bytes.
    const std::string payload = payloadOf(samples * 2);
    for (auto _ : state) {
        auto out = DecodeAudio(payload, v1::S16);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * samples));
}
BENCHMARK(BM_DecodeAudioS16)->Arg(960)->Arg(16384);

void BM_DecodeFFTBinsDBU8(benchmark::State& state) {
    const size_t bins = static_cast<size_t>(state.range(0));
    const std::string payload = payloadOf(bins);
    for (auto _ : state) {
        auto out = DecodeFFTBins(payload, v1::DB_U8);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * bins));
}
BENCHMARK(BM_DecodeFFTBinsDBU8)->Arg(1024)->Arg(16384);

void BM_DecodePersistence(benchmark::State& state) {
    const uint32_t bins = 1024, levels = 128;
    // Two bytes a count: 1024 bins by 128 levels make 262144 bytes. The size has to match the
    // dimensions passed below, as the result is dereferenced straight away.
    const std::string payload = payloadOf(size_t{bins} * levels * 2);
    for (auto _ : state) {
        auto h = DecodePersistence(payload, bins, levels);
        benchmark::DoNotOptimize(h->Counts.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * bins * levels));
}
BENCHMARK(BM_DecodePersistence);

void BM_ParseFrequency(benchmark::State& state) {
    const char* inputs[] = {"146.52", "446006250", "7.0405M", "162.55 MHz", "1.2G", "999.5k"};
    size_t i = 0;
    for (auto _ : state) {
        // Inputs are taken in turn, so the time is an average over the six spellings, with and
        // without a unit.
        auto hz = units::ParseFrequency(inputs[i++ % std::size(inputs)]);
        benchmark::DoNotOptimize(hz);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseFrequency);

void BM_FormatFrequency(benchmark::State& state) {
    // 999 and 999999 sit just under a thousand and a million, next to values well past them.
    const uint64_t inputs[] = {146520000, 446006250, 7040500, 999999, 999, 1200000000};
    size_t i = 0;
    for (auto _ : state) {
        auto text = units::FormatFrequency(inputs[i++ % std::size(inputs)]);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatFrequency);

} // namespace

BENCHMARK_MAIN();
