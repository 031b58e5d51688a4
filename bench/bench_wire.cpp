// Size-delimited Frame with a 128 KiB payload through the wire library, beside a plain memcpy of
// the same bytes: writing and reading should each cost about one copy of the payload.
#include "corvane/v1/bulk.pb.h"
#include "wire/DelimitedReader.hpp"
#include "wire/DelimitedWriter.hpp"

#include <benchmark/benchmark.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

namespace io = google::protobuf::io;
namespace v1 = corvane::v1;

// 131,072 bytes. The frames and the memcpy share this size and countPayload reports it, so the
// three rates compare directly.
constexpr std::size_t kPayloadBytes = 128 * 1024;

v1::Frame makeFrame() {
    v1::Frame frame;
    frame.set_stream_id("strm_01JF3Z9K4Q8W2M6T0V5R7XBCDE");
    frame.set_seq(4242);
    frame.mutable_time()->set_capture_id("cap_01JF3Z9K4Q8W2M6T0V5R7XBCDF");
    frame.mutable_time()->set_sample_index(123456789);
    std::string payload(kPayloadBytes, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // The cast keeps the low eight bits: i = 0, 1, 2 give byte values 3, 134 and 9, and as 131
        // is odd the pattern repeats only after 256 bytes.
        payload[i] = static_cast<char>(i * 131 + 3);
    }
    frame.set_payload(std::move(payload));
    return frame;
}

void countPayload(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPayloadBytes));
}

void BM_WireWriteFrame(benchmark::State& state) {
    const v1::Frame frame = makeFrame();
    // ByteSizeLong counts the message alone; the 16 spare bytes leave room for the size written in
    // front of it.
    std::vector<char> buffer(frame.ByteSizeLong() + 16);
    for (auto _ : state) {
        // A new stream in each iteration starts again at the front of the buffer, which has room
        // for one frame only.
        io::ArrayOutputStream out(buffer.data(), static_cast<int>(buffer.size()));
        corvane::wire::DelimitedWriter writer(out);
        writer.write(frame);
        // Shows the compiler a use of the buffer, so that the writes into it cannot be dropped.
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    countPayload(state);
}
BENCHMARK(BM_WireWriteFrame);

void BM_WireReadFrame(benchmark::State& state) {
    std::string encoded;
    {
        // Encoding happens once, outside the timed loop, and the block ends the stream before
        // encoded is read.
        io::StringOutputStream out(&encoded);
        corvane::wire::DelimitedWriter(out).write(makeFrame());
    }
    v1::Frame frame;
    for (auto _ : state) {
        io::ArrayInputStream in(encoded.data(), static_cast<int>(encoded.size()));
        corvane::wire::DelimitedReader reader(in);
        // SkipWithError does not leave the loop body by itself, hence the break.
        if (!reader.read(frame)) {
            state.SkipWithError("no frame read");
            break;
        }
        benchmark::DoNotOptimize(frame.payload().data());
        benchmark::ClobberMemory();
    }
    countPayload(state);
}
BENCHMARK(BM_WireReadFrame);

void BM_MemcpyPayload(benchmark::State& state) {
    const std::string source = makeFrame().payload();
    std::vector<char> target(kPayloadBytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kPayloadBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    countPayload(state);
}
BENCHMARK(BM_MemcpyPayload);

} // namespace

BENCHMARK_MAIN();
