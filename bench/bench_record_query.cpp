// A record query over a store of AIS-like records, 100 MB and 1 GB of records files, with no filter
// to skip a file or a record: every frame is parsed from its mapping, dated and offered to the page.
// Beside it, in the same run, a bare ParseFromArray loop over the same frames, the most a query
// could reach; "vs_bare" is the query's rate over that loop's.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CorvaneServer/Decoders/PluginFraming.hpp"
#include "CorvaneServer/Decoders/RecordSidecar.hpp"
#include "CorvaneServer/Decoders/RecordStore.hpp"
#include "CorvaneServer/Decoders/RecordsFile.hpp"
#include "EngineCore/Logging.hpp"
#include "corvane/v1/decode.pb.h"

namespace {

namespace fs = std::filesystem;
using corvane::server::RecordSidecar;
using corvane::server::RecordStore;

constexpr std::uint64_t kMB = 1'000'000;
constexpr std::uint64_t kFileBytes = 100 * kMB; // one job per 100 MB

corvane::v1::DecodeRecord aisRecord(std::uint64_t seq, const std::string& jobID) {
    corvane::v1::DecodeRecord r;
    // Adding seq to 10^17 keeps the number at 18 digits, so the ids have one length and sort as
    // text in seq order: seq 42 gives rec_01J100000000000000042.
    r.set_record_id("rec_01J" + std::to_string(100'000'000'000'000'000ull + seq).substr(0, 23));
    r.set_protocol("ais");
    r.mutable_time()->set_capture_id("cap_01J0000000000000000000CAP1");
    r.mutable_time()->set_sample_index(seq * 24'000);
    // Device ids repeat every 5000 records, so seq 1 and seq 5001 share one. The mmsi field below
    // uses the same sum and has to stay in step with it.
    r.set_device_id(std::to_string(211'000'000 + seq % 5000));
    r.mutable_position()->set_latitude(53.5 + static_cast<double>(seq % 1000) * 1e-4);
    // The cycles of 1000 and 777 share no factor, so a latitude and longitude pair comes back only
    // after 777,000 records.
    r.mutable_position()->set_longitude(9.9 + static_cast<double>(seq % 777) * 1e-4);
    r.set_rssi_dbfs(-40.5);
    r.set_snr_db(18.25);
    auto& fields = *r.mutable_fields();
    fields["mmsi"].set_integer(211'000'000 + static_cast<std::int64_t>(seq % 5000));
    fields["sog_kn"].set_number(12.3);
    fields["cog"].set_number(245.6);
    fields["heading"].set_integer(244);
    fields["nav_status"].set_text("under way using engine");
    fields["message_type"].set_integer(1);
    r.set_raw(std::string(21, '\x5a'));
    r.set_job_id(jobID);
    r.set_seq(seq);
    r.set_channel_id("chan_01J0000000000000000000CHN1");
    r.set_kind("position");
    return r;
}

// A store directory of `megabytes` of records files, made once per size and removed at exit.
struct Store {
    fs::path root;
    std::uint64_t records = 0;
    std::uint64_t bytes = 0;
    explicit Store(std::uint64_t megabytes) {
        char pattern[] = "/tmp/corvane-bench-recq-XXXXXX";
        // mkdtemp overwrites the X's in place, which is why the pattern is a writable array and
        // not a pointer to a literal.
        root = ::mkdtemp(pattern);
        fs::create_directories(root / "records");
        std::uint64_t seq = 0;
        for (std::uint64_t job = 0; bytes < megabytes * kMB; ++job) {
            char id[40];
            std::snprintf(id, sizeof id, "job_01J0000000000000000000%04llu",
                          static_cast<unsigned long long>(job));
            RecordSidecar sidecar{id,
                                  "ais",
                                  "1.0",
                                  "{}",
                                  1'700'000'000'000'000'000,
                                  "cap_01J0000000000000000000CAP1",
                                  {{1'700'000'000'000'000'000, 48'000, 0, 0, std::nullopt}},
                                  0};
            const std::string base = (root / "records" / id).string();
            const int fd = ::open((base + ".records").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            std::string buffer;
            std::uint64_t fileBytes = 0;
            // Both totals grow only when the buffer is flushed, so a file ends at the first 4 MiB
            // flush that reaches a limit: 24 flushes, about 100.7 MB. An argument of 100 makes one
            // file; 1000 makes ten, the last one shorter.
            while (fileBytes < kFileBytes && bytes < megabytes * kMB) {
                // seq runs on across jobs, starting at 1, so record ids stay unique over the whole
                // store.
                buffer += corvane::server::delimitedBytes(aisRecord(++seq, id));
                ++sidecar.count;
                if (buffer.size() >= (4u << 20)) {
                    fileBytes += static_cast<std::uint64_t>(::write(fd, buffer.data(), buffer.size()));
                    bytes += buffer.size();
                    buffer.clear();
                }
            }
            fileBytes += static_cast<std::uint64_t>(::write(fd, buffer.data(), buffer.size()));
            bytes += buffer.size();
            ::close(fd);
            // Written after the records because its count is final only now; the shared base path
            // ties it to its .records file.
            RecordSidecar::write(sidecar, base);
            records += sidecar.count;
        }
    }
    ~Store() { fs::remove_all(root); }
};

// The library may call a benchmark function several times while it settles the iteration count, so
// the store is kept between calls. The map holds pointers, and the returned reference stays valid
// when another size is added.
Store& storeOf(std::uint64_t megabytes) {
    static std::map<std::uint64_t, std::unique_ptr<Store>> stores;
    auto& store = stores[megabytes];
    if (!store)
        store = std::make_unique<Store>(megabytes);
    return *store;
}

// One bare pass: every frame's bounds found once beforehand, then ParseFromArray on each.
double bareRecordsPerSecond(const Store& store) {
    // Keeps the mappings alive for the whole function, since frames holds bare pointers into them.
    std::vector<std::unique_ptr<corvane::server::MappedRecordsFile>> files;
    std::vector<std::pair<const char*, int>> frames;
    for (const auto& entry : fs::directory_iterator(store.root / "records")) {
        if (entry.path().extension() != ".records")
            continue;
        files.push_back(std::make_unique<corvane::server::MappedRecordsFile>(entry.path().string()));
        const auto bytes = files.back()->bytes();
        std::size_t at = 0;
        while (at < bytes.size()) {
            std::uint64_t length = 0;
            int shift = 0;
            std::uint8_t byte = 0;
            // Reads the length prefix, a varint with seven bits per byte, lowest first, where a
            // set top bit means another byte follows. The bytes 0xAC 0x02 give 44 + (2 << 7) =
            // 300.
            do {
                byte = static_cast<std::uint8_t>(bytes[at++]);
                length |= std::uint64_t{byte & 0x7fu} << shift;
                shift += 7;
            } while (byte & 0x80);
            frames.emplace_back(bytes.data() + at, static_cast<int>(length));
            at += length;
        }
    }
    // One message is reused for every frame, so the parser can keep its allocated memory from one
    // record to the next.
    corvane::v1::DecodeRecord record;
    double best = 0;
    // The faster of two passes counts, so a first pass slowed by pages not yet mapped in does not
    // lower the reference.
    for (int pass = 0; pass < 2; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& [data, size] : frames) {
            record.ParseFromArray(data, size);
            benchmark::DoNotOptimize(record);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::max(best, static_cast<double>(frames.size()) / took.count());
    }
    return best;
}

void BM_QueryRecords(benchmark::State& state) {
    corvane::engine::setLogLevel(spdlog::level::off);
    const Store& data = storeOf(static_cast<std::uint64_t>(state.range(0)));
    // Measured on the same files just before the queries, outside the timed loop.
    const double bare = bareRecordsPerSecond(data);
    RecordStore store(data.root.string(), 1ull << 40, 0);
    const corvane::v1::RecordQuery query; // limit 0: the newest 1000 of every record
    double seconds = 0;
    std::int64_t queries = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto page = store.query(query);
        benchmark::DoNotOptimize(page);
        // The clock is read before the page is checked and destroyed, so this sum leaves out the
        // freeing of its 1000 records, which the library's own time includes.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++queries;
        if (page.records_size() != 1000)
            state.SkipWithError("the page is not full");
    }
    // Counts every record in the store for each query, not the 1000 returned: 400,000 records
    // queried 10 times in 2 s is 2 million per second.
    const double rate = static_cast<double>(data.records) * static_cast<double>(queries) / seconds;
    state.counters["records"] = static_cast<double>(data.records);
    state.counters["records_per_s"] = rate;
    state.counters["bare_per_s"] = bare;
    // A value of 0.8 means a query takes 1.25 times as long as parsing the same frames alone.
    state.counters["vs_bare"] = rate / bare;
    state.SetBytesProcessed(static_cast<std::int64_t>(data.bytes) * queries);
}

// Megabytes of records files; the 1 GB store needs about 1 GB free under /tmp.
BENCHMARK(BM_QueryRecords)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
