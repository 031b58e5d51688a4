// ListResources over a recordings directory: every recording's manifest is read and decoded, its
// directory measured and its metadata built, then the whole list sorted newest first. The files are
// written once and read once before timing, so the page cache is warm.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "CorvaneServer/Services/ResourcesService.hpp"
#include "EngineCore/Identifiers.hpp"

namespace {

using namespace corvane::server;

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the function returns.
void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A finished audio recording as the recorder leaves it: the manifest, two parts and their sidecars.
void writeRecording(const std::filesystem::path& root, std::int64_t index) {
    // One id serves as directory name, job_id and the end of the uri, so the three agree.
    const auto jobID = corvane::engine::JobID().string();
    const auto directory = root / jobID;
    std::filesystem::create_directories(directory);
    std::string parts;
    for (int part = 1; part <= 2; ++part) {
        // The fixed zeros give a four-digit number, part-0001, only while part has a single digit.
        const auto name = "part-000" + std::to_string(part);
        writeText(directory / (name + ".wav"), std::string(4096, '\0'));
        writeText(directory / (name + ".json"), "{}");
        // Parts join without a hole: part 1 covers samples 0 to 7,200,000 and part 2 goes on to
        // 14,400,000. Each is 3 s at the anchor's 2,400,000 samples per second, which matches
        // part_ms.
        const auto start = std::to_string((part - 1) * 7'200'000);
        const auto end = std::to_string(part * 7'200'000);
        // The comma goes before the second part only, which keeps the array valid JSON. The
        // numbers in the entry agree with each other: 3 s at 16,000 Hz is 48,000 samples, and at
        // two bytes each plus a 44-byte WAV header that is 96,044 bytes, or 192,088 for both
        // parts.
        parts += std::string(part > 1 ? ", " : "") + "{\"part\": " + std::to_string(part) + ", \"file\": \"" +
                 name + ".wav\", \"start_sample\": " + start + ", \"end_sample\": " + end +
                 ", \"samples\": 48000, \"bytes\": 96044, \"peak_dbfs\": -3.5, \"mean_dbfs\": -20.25, "
                 "\"squelch_opens\": 2, \"gaps\": [{\"sample\": 100, \"samples\": 1200}]}";
    }
    // Start times are one second apart, so index 5 gives 1,700,000,005,000,000,000 and no two
    // recordings of a run tie in the sort by age.
    const auto started = std::to_string(1'700'000'000'000'000'000 + index * 1'000'000'000);
    writeText(directory / "recording.json",
              "{\"job_id\": \"" + jobID + "\", \"uri\": \"corv://recordings/" + jobID +
                  "\", \"kind\": \"audio\", \"frequency_hz\": 145500000, \"mode\": \"NFM\", "
                  "\"bandwidth_hz\": 12500, \"sample_rate\": 16000, \"format\": \"wav-s16\", "
                  "\"device\": {\"driver\": \"rtlsdr\", \"model\": \"RTL2838\", \"serial\": \"00000001\"}, "
                  "\"gains\": [{\"element\": \"TUNER\", \"value_db\": 29.7}], \"squelch_dbfs\": -40, "
                  "\"part_ms\": 3000, \"started_at_ns\": " +
                  started + ", \"ended_at_ns\": " + started +
                  ", \"ended_by\": \"completed\", \"created_by\": {\"client_id\": \"cli_x\", \"kind\": "
                  "\"cli\", \"label\": \"corv\"}, \"anchors\": [{\"host_time_ns\": 0, \"sample_rate\": "
                  "2400000, \"drift_ppm\": 0.5, \"from_sample\": 0}], \"parts\": [" +
                  parts + "], \"bytes\": 192088}");
}

void BM_ListResources(benchmark::State& state) {
    // mkdtemp overwrites the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/corvane-bench-resources-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::filesystem::path root(pattern);
    const auto count = state.range(0);
    for (std::int64_t i = 0; i < count; ++i)
        writeRecording(root, i);
    // The listing never touches the session store.
    ResourcesService service(nullptr, std::make_shared<RecordingStore>(root.string()));
    corvane::v1::ListResourcesRequest request;
    request.set_kind(corvane::v1::RECORDING);
    // This untimed call is also the read that warms the cache. On a wrong count the timed loop
    // does not run, but control still reaches the removal of the directory.
    if (service.list(request).resources_size() != count)
        state.SkipWithError("the listing lost recordings");
    for (auto _ : state)
        benchmark::DoNotOptimize(service.list(request));
    // An item is one recording, so the rate reads as recordings listed per second.
    state.SetItemsProcessed(state.iterations() * count);
    // With an error code remove_all reports failure without throwing, so a failed cleanup does not
    // end the run.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}
BENCHMARK(BM_ListResources)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
