// Enqueueing parameter writes into the WriteParams coalescer, the reader's whole cost per write: a
// keyed lookup and a swap under a short lock. A flush with a no-op apply every 1024 writes stands in for
// the 20 ms batches; once every key has been seen nothing is allocated.
#include "CorvaneServer/WriteCoalescer.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

namespace v1 = corvane::v1;
using corvane::server::WriteCoalescer;

// A slider's worth of keys: four channels' offsets and squelches, two gain elements of one capture.
struct Writes {
    std::vector<std::string> channels{"chan_01JF3Z9K4Q8W2M6T0V5R7XBCD1", "chan_01JF3Z9K4Q8W2M6T0V5R7XBCD2",
                                      "chan_01JF3Z9K4Q8W2M6T0V5R7XBCD3", "chan_01JF3Z9K4Q8W2M6T0V5R7XBCD4"};
    std::string capture = "cap_01JF3Z9K4Q8W2M6T0V5R7XBCD5";
    std::vector<std::string> elements{"LNA", "VGA"};
    std::vector<v1::ParamWrite> messages = std::vector<v1::ParamWrite>(10);

    // Refills message `i` with a new value of its own key.
    v1::ParamWrite& next(std::size_t i, std::int64_t value) {
        v1::ParamWrite& write = messages[i];
        write.set_tag(static_cast<std::uint64_t>(value));
        if (i < 8) {
            write.set_target_id(channels[i % 4]);
            if (i < 4)
                write.set_offset_hz(value);
            else
                write.set_squelch_db(-static_cast<double>(value % 120));
        } else {
            write.set_target_id(capture);
            write.mutable_gain()->set_element(elements[i - 8]);
            write.mutable_gain()->set_db(static_cast<double>(value % 50));
        }
        return write;
    }
};

void BM_CoalescerEnqueue(benchmark::State& state) {
    std::int64_t applied = 0;
    WriteCoalescer coalescer([&](const v1::ParamWrite&) { ++applied; }, [](const v1::WriteRejected&) {});
    Writes writes;
    std::int64_t value = 0;
    for (auto _ : state) {
        std::size_t i = static_cast<std::size_t>(value) % writes.messages.size();
        coalescer.enqueue(std::move(writes.next(i, value)));
        if ((++value & 1023) == 0)
            coalescer.flush();
    }
    coalescer.flush();
    benchmark::DoNotOptimize(applied);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CoalescerEnqueue);

} // namespace

BENCHMARK_MAIN();
