// corvdec-speech's own work: the callsign finder over a transcript, WAV encoding of a 30 s over and
// over assembly with gap zero-fill; the WAV and assembly runs sit beside memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "corvane/v1/bulk.pb.h"
#include "pkg/callsign/Find.hpp"
#include "pkg/decoders/speech/Wav.hpp"
#include "pkg/plugin/SegmentAssembler.hpp"

namespace {

using namespace corvane;

void BM_CallsignFind(benchmark::State& state) {
    // 40 words, two call signs, one spelled.
    const std::string text =
        "this is kilo one alpha bravo charlie portable, calling the net on the repeater tonight. "
        "W1AW go ahead with your check-in, we copy you five by nine here in the valley, over to you "
        "and the next station please";
    for (auto _ : state) {
        benchmark::DoNotOptimize(tools::callsign::Find(text));
    }
}
BENCHMARK(BM_CallsignFind);

std::vector<float> thirtySeconds() {
    std::vector<float> s(30 * 48000);
    for (std::size_t i = 0; i < s.size(); ++i) {
        s[i] = static_cast<float>((i % 200) / 100.0 - 1.0);
    }
    return s;
}

void BM_WavEncode(benchmark::State& state) {
    const auto samples = thirtySeconds();
    std::string wav;
    for (auto _ : state) {
        tools::speech::encodeWav(samples, 48000, wav);
        benchmark::DoNotOptimize(wav.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * samples.size() * sizeof(float)));
}
BENCHMARK(BM_WavEncode);

void BM_MemcpyOf30s(benchmark::State& state) {
    const auto samples = thirtySeconds();
    std::vector<float> copy(samples.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), samples.data(), samples.size() * sizeof(float));
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * samples.size() * sizeof(float)));
}
BENCHMARK(BM_MemcpyOf30s);

// 30 s in frames of 1,024 samples, every 16th with a gap of 64 capture samples at 4x the audio rate.
void BM_OverAssembly(benchmark::State& state) {
    std::vector<v1::Frame> frames(30 * 48000 / 1024);
    const std::string payload(1024 * 4, '\0');
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i].set_payload(payload);
        frames[i].mutable_time()->set_sample_index(i * 4096);
        if (i == 0) {
            frames[i].set_segment(v1::SEGMENT_START);
        } else if (i % 16 == 0) {
            frames[i].mutable_gap()->set_from_sample(i * 4096 - 64);
            frames[i].mutable_gap()->set_to_sample(i * 4096);
        }
    }
    v1::Frame end;
    end.set_segment(v1::SEGMENT_END);
    // As MainSegmented sets it up.
    tools::plugin::keepOverBuffersOnTheHeap();
    std::size_t delivered = 0;
    tools::plugin::SegmentAssembler assembler(
        v1::F32, 48000, 192000, 0, [&](tools::plugin::QueuedSegment s) { delivered += s.samples.size(); }, 2);
    for (auto _ : state) {
        for (const auto& f : frames) {
            benchmark::DoNotOptimize(assembler.frame(f));
        }
        assembler.frame(end);
    }
    benchmark::DoNotOptimize(delivered);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frames.size() * payload.size()));
}
BENCHMARK(BM_OverAssembly);

void BM_MemcpyOfFrames(benchmark::State& state) {
    const std::string payload(1024 * 4, '\0');
    const std::size_t n = 30 * 48000 / 1024;
    std::vector<float> over(n * 1024);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i) {
            std::memcpy(over.data() + i * 1024, payload.data(), payload.size());
        }
        benchmark::DoNotOptimize(over.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n * payload.size()));
}
BENCHMARK(BM_MemcpyOfFrames);

} // namespace

BENCHMARK_MAIN();
