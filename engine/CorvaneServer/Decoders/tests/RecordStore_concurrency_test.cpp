// A kept job appending while other threads query, list and retain: readers see whole records only,
// retention leaves the running job alone, and the bytes of a write that failed part-way, which the
// writer cuts off again, are never read.
#include "CorvaneServer/Decoders/RecordStore.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "EngineCore/Logging.hpp"
#include "RecordStoreTestSupport.hpp"
#include "TempDir.hpp"

namespace corvane::server {
namespace {

constexpr std::uint64_t kStoredRecords = 3000;

TEST(RecordStoreConcurrency, AppendWhileQueryingAndRetaining) {
    engine::setLogLevel(spdlog::level::err); // the scripted failures warn
    const corvane::testing::TempDir dir("rec-conc");
    // Every fifth write stops half-way and the next one fails, so the writer keeps cutting back.
    std::atomic<int> calls{0};
    RecordStore::Options options;
    options.write = [&](int fd, const void* data, std::size_t size) -> ssize_t {
        const int call = calls++;
        if (call % 5 == 3)
            return ::write(fd, data, size / 2);
        if (call % 5 == 4) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, data, size);
    };
    // Cap 0 and an age of a day: retention would remove the job at once if it did not know it runs.
    RecordStore store(dir.path(), 0, 1, options);
    v1::DecoderManifest manifest;
    manifest.set_name("aprs");
    const auto writer =
        store.open(engine::JobID(), {}, manifest, engine::CaptureID(), engine::CaptureAnchor{1, 1000, 0});
    const std::string jobID = writer->sidecar().jobID;

    std::atomic<bool> done{false};
    std::atomic<int> queries{0};
    std::thread appender([&] {
        for (std::uint64_t seq = 1; seq <= kStoredRecords; ++seq) {
            auto r = testing::record(seq, seq);
            r.set_raw(std::string(200, 'r'));
            writer->append(r);
        }
        done = true;
    });
    const auto reader = [&] {
        std::uint64_t last = 0;
        while (!done) {
            v1::RecordQuery q;
            q.set_limit(static_cast<std::uint32_t>(kStoredRecords));
            const auto page = store.query(q);
            const auto n = static_cast<std::uint64_t>(page.records_size());
            EXPECT_GE(n, last) << "records only ever added";
            // Newest first and gap-free: a prefix of the job's records, every one whole.
            for (int i = 0; i < page.records_size(); ++i) {
                EXPECT_EQ(page.records(i).seq(), n - static_cast<std::uint64_t>(i));
                EXPECT_EQ(page.records(i).raw().size(), 200u);
            }
            last = n;
            ++queries;
        }
    };
    std::thread readerA(reader);
    std::thread readerB(reader);
    std::thread keeper([&] {
        while (!done) {
            store.retain();
            EXPECT_TRUE(store.resource(jobID).has_value());
        }
    });
    appender.join();
    readerA.join();
    readerB.join();
    keeper.join();
    writer->close();
    EXPECT_GT(queries.load(), 0);

    v1::RecordQuery q;
    q.set_limit(static_cast<std::uint32_t>(kStoredRecords));
    EXPECT_EQ(store.query(q).records_size(), static_cast<int>(kStoredRecords));
    EXPECT_EQ(store.resource(jobID)->metadata().at("records"), std::to_string(kStoredRecords));
    store.retain();
    EXPECT_FALSE(store.resource(jobID).has_value()) << "closed: retention may remove it now";
}

} // namespace
} // namespace corvane::server
