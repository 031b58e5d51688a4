#include "CorvaneServer/Decoders/RecordWriter.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <numeric>

#include "CorvaneServer/Decoders/RecordStore.hpp"
#include "EngineCore/Logging.hpp"
#include "RecordStoreTestSupport.hpp"
#include "TempDir.hpp"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using testing::record;
using testing::storedSeqs;

const engine::JobID kJob = *engine::JobID::fromString("job_01J00000000000000000000001");
const engine::CaptureID kCaptureID = *engine::CaptureID::fromString(testing::kCapture);

std::vector<std::uint64_t> seqs(std::uint64_t from, std::uint64_t to) {
    std::vector<std::uint64_t> out(to - from + 1);
    std::iota(out.begin(), out.end(), from);
    return out;
}

class RecordWriterTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordWriter> open(RecordWriter::WriteFunction write = {}) {
        store_ = std::make_unique<RecordStore>(dir_.path(), 1u << 30, 0,
                                               RecordStore::Options{clock_.clock(), write});
        v1::DecoderManifest manifest;
        manifest.set_name("aprs");
        manifest.set_version("1.0");
        return store_->open(kJob, v1::DecodeConfig{}, manifest, kCaptureID, std::nullopt);
    }
    std::string base() const { return dir_.path() + "/records/" + kJob.string(); }
    RecordSidecar onDisk() const {
        std::string error;
        bool readable = false;
        auto sidecar = RecordSidecar::read(base() + ".json", error, readable);
        EXPECT_TRUE(sidecar.has_value()) << error;
        return sidecar.value_or(RecordSidecar{});
    }

    corvane::testing::TempDir dir_{"rec-writer"};
    testing::ManualClock clock_;
    std::unique_ptr<RecordStore> store_;
};

TEST_F(RecordWriterTest, WritesInBatchesOf32) {
    const auto writer = open();
    // A job that emits nothing still has both files.
    EXPECT_TRUE(storedSeqs(base() + ".records").empty());
    EXPECT_EQ(onDisk().count, 0u);
    for (std::uint64_t seq = 1; seq <= 31; ++seq)
        writer->append(record(seq));
    EXPECT_EQ(testing::fileSize(base() + ".records"), 0u);
    EXPECT_EQ(writer->count(), 31u);
    EXPECT_EQ(onDisk().count, 0u);
    writer->append(record(32));
    EXPECT_EQ(storedSeqs(base() + ".records"), seqs(1, 32));
    EXPECT_EQ(onDisk().count, 32u);
    writer->close();
}

TEST_F(RecordWriterTest, WritesAfterMoreThanASecond) {
    struct Case {
        std::chrono::milliseconds wait;
        bool written;
    };
    for (const Case c : {Case{1500ms, true}, Case{1000ms, false}, Case{1001ms, true}}) {
        const auto writer = open();
        clock_.advance(c.wait);
        writer->append(record(1));
        EXPECT_EQ(storedSeqs(base() + ".records").size(), c.written ? 1u : 0u) << c.wait.count();
        writer->close();
        ::unlink((base() + ".records").c_str());
        ::unlink((base() + ".json").c_str());
    }
}

TEST_F(RecordWriterTest, CloseFlushesAndIsFinal) {
    const auto writer = open();
    for (std::uint64_t seq = 1; seq <= 3; ++seq)
        writer->append(record(seq));
    writer->close();
    EXPECT_EQ(storedSeqs(base() + ".records"), seqs(1, 3));
    EXPECT_EQ(onDisk().count, 3u);
    writer->append(record(4));
    writer->noteAnchor({5, 10, 0}, 0);
    writer->close();
    EXPECT_EQ(writer->count(), 3u);
    EXPECT_EQ(storedSeqs(base() + ".records"), seqs(1, 3));
    EXPECT_TRUE(onDisk().anchors.empty());
}

TEST_F(RecordWriterTest, NoteAnchorKeepsOnePerCaptureAndSample) {
    const auto writer = open();
    const auto rewritten = [&](const std::function<void()>& step) {
        ::unlink((base() + ".json").c_str());
        step();
        return ::access((base() + ".json").c_str(), F_OK) == 0;
    };
    // No capture id: the sidecar's, stored explicitly.
    EXPECT_TRUE(rewritten([&] { writer->noteAnchor({0, 1000, 0}, 0); }));
    EXPECT_EQ(onDisk().anchors.at(0).captureID, testing::kCapture);
    // Same capture and sample, both without host time: ignored, nothing written.
    EXPECT_FALSE(rewritten([&] { writer->noteAnchor({0, 1000, 0}, 0, testing::kCapture); }));
    // A host time fills in the unknown one in place.
    EXPECT_TRUE(rewritten([&] { writer->noteAnchor({77, 2000, 1.5}, 0); }));
    // Known host time stays.
    EXPECT_FALSE(rewritten([&] { writer->noteAnchor({99, 3000, 0}, 0); }));
    // Another sample or another capture is a new anchor.
    EXPECT_TRUE(rewritten([&] { writer->noteAnchor({99, 3000, 0}, 500); }));
    EXPECT_TRUE(rewritten([&] { writer->noteAnchor({99, 3000, 0}, 0, testing::kOtherCapture); }));
    const auto anchors = onDisk().anchors;
    ASSERT_EQ(anchors.size(), 3u);
    EXPECT_EQ(anchors[0], (StoredAnchor{77, 2000, 1.5, 0, testing::kCapture}));
    EXPECT_EQ(anchors[1], (StoredAnchor{99, 3000, 0, 500, testing::kCapture}));
    EXPECT_EQ(anchors[2], (StoredAnchor{99, 3000, 0, 0, testing::kOtherCapture}));
    writer->close();
}

TEST_F(RecordWriterTest, SettleAnchorWaitsForTheCapturesAnchorThenNotesOnce) {
    const auto writer = open();
    std::optional<engine::CaptureAnchor> current;
    int lookups = 0;
    const auto lookup = [&](const engine::CaptureID& id) {
        ++lookups;
        EXPECT_EQ(id, kCaptureID);
        return current;
    };
    writer->settleAnchor(kCaptureID, lookup); // capture gone
    current = engine::CaptureAnchor{0, 48'000, 0};
    writer->settleAnchor(kCaptureID, lookup); // not anchored yet
    EXPECT_TRUE(writer->sidecar().anchors.empty());
    current = engine::CaptureAnchor{1'000, 48'000, 0.5};
    writer->settleAnchor(kCaptureID, lookup);
    EXPECT_EQ(lookups, 3);
    current = engine::CaptureAnchor{2'000, 48'000, 0};
    writer->settleAnchor(kCaptureID, lookup);
    EXPECT_EQ(lookups, 3) << "settled: never asks again";
    EXPECT_EQ(onDisk().anchors, (std::vector<StoredAnchor>{{1'000, 48'000, 0.5, 0, testing::kCapture}}));
    writer->close();
}

// A write seam over ::write whose behaviour each test scripts call by call.
struct ScriptedWrite {
    std::function<ssize_t(int call, int fd, const void* data, std::size_t size)> step;
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    RecordWriter::WriteFunction function() const {
        return [step = step, calls = calls](int fd, const void* data, std::size_t size) {
            return step((*calls)++, fd, data, size);
        };
    }
};

TEST_F(RecordWriterTest, FailedWriteIsWrittenAgainInOrder) {
    ScriptedWrite script{[](int call, int fd, const void* data, std::size_t size) -> ssize_t {
        if (call == 0) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, data, size);
    }};
    const engine::ScopedLogCapture log(spdlog::level::warn);
    const auto writer = open(script.function());
    for (std::uint64_t seq = 1; seq <= 32; ++seq)
        writer->append(record(seq));
    EXPECT_EQ(testing::fileSize(base() + ".records"), 0u);
    EXPECT_EQ(log.count(base() + ".records: " + std::strerror(ENOSPC)), 1u);
    EXPECT_EQ(onDisk().count, 0u) << "the sidecar follows only a good write";
    writer->append(record(33));
    EXPECT_EQ(storedSeqs(base() + ".records"), seqs(1, 33));
    EXPECT_EQ(onDisk().count, 33u);
    writer->close();
}

TEST_F(RecordWriterTest, ShortWritesNeverTearTheFile) {
    struct Case {
        const char* name;
        std::function<ssize_t(int call, int fd, const void* data, std::size_t size)> step;
    };
    const std::vector<Case> cases = {
        // Partial writes that succeed: the loop finishes the batch.
        {"seven bytes at a time",
         [](int, int fd, const void* data, std::size_t size) {
             return ::write(fd, data, std::min<std::size_t>(size, 7));
         }},
        // A signal between parts.
        {"interrupted",
         [](int call, int fd, const void* data, std::size_t size) -> ssize_t {
             if (call % 2 == 1) {
                 errno = EINTR;
                 return -1;
             }
             return ::write(fd, data, std::min<std::size_t>(size, 100));
         }},
        // The disk fills half-way through the second batch: the half is cut off again and the
        // retry writes the whole batch after the first.
        {"full part-way",
         [](int call, int fd, const void* data, std::size_t size) -> ssize_t {
             if (call == 1)
                 return ::write(fd, data, size / 2);
             if (call == 2) {
                 errno = ENOSPC;
                 return -1;
             }
             return ::write(fd, data, size);
         }},
        // A write that reports no progress counts as a failure, not as done.
        {"no progress",
         [](int call, int fd, const void* data, std::size_t size) -> ssize_t {
             if (call == 1)
                 return ::write(fd, data, 3);
             if (call == 2)
                 return 0;
             return ::write(fd, data, size);
         }},
    };
    for (const auto& c : cases) {
        ScriptedWrite script{c.step};
        const auto writer = open(script.function());
        for (std::uint64_t seq = 1; seq <= 64; ++seq)
            writer->append(record(seq, seq));
        const auto afterTwoBatches = storedSeqs(base() + ".records");
        writer->append(record(65, 65));
        writer->close();
        EXPECT_EQ(storedSeqs(base() + ".records"), seqs(1, 65)) << c.name;
        EXPECT_EQ(onDisk().count, 65u) << c.name;
        // Before the retry the file held whole frames only.
        EXPECT_TRUE(afterTwoBatches == seqs(1, 64) || afterTwoBatches == seqs(1, 32)) << c.name;
        ::unlink((base() + ".records").c_str());
        ::unlink((base() + ".json").c_str());
    }
}

// A disk that is full until the test frees it: every records write fails with ENOSPC meanwhile.
struct FullDisk {
    std::shared_ptr<bool> full = std::make_shared<bool>(true);
    std::shared_ptr<int> attempts = std::make_shared<int>(0);
    RecordWriter::WriteFunction function() const {
        return [full = full, attempts = attempts](int fd, const void* data, std::size_t size) -> ssize_t {
            ++*attempts;
            if (*full) {
                errno = ENOSPC;
                return -1;
            }
            return ::write(fd, data, size);
        };
    }
};

// A close on a full disk loses nothing: the buffer stays, the failure is logged once however often
// it is tried, and once there is room the store's next retention (or the next job's open) writes
// it all, sidecar and all. Appends after the close stay refused.
TEST_F(RecordWriterTest, AFailedCloseKeepsItsRecordsUntilTheDiskTakesThem) {
    struct Case {
        const char* name;
        std::uint64_t records; // appended before the close; 32 or more have tried a flush already
        bool byOpen;           // the retry comes from another job's open rather than retention
    };
    for (const Case c : {Case{"three buffered", 3, false}, Case{"a failed batch and more", 40, false},
                         Case{"retried by an open", 5, true}}) {
        SCOPED_TRACE(c.name);
        FullDisk disk;
        const engine::ScopedLogCapture log(spdlog::level::info);
        auto writer = open(disk.function());
        for (std::uint64_t seq = 1; seq <= c.records; ++seq)
            writer->append(record(seq));
        EXPECT_FALSE(writer->close());
        EXPECT_FALSE(writer->close()) << "still full";
        writer->append(record(c.records + 1));
        EXPECT_EQ(testing::fileSize(base() + ".records"), 0u);
        EXPECT_GE(*disk.attempts, 2) << "each close tries again";
        EXPECT_EQ(log.count(base() + ".records: " + std::strerror(ENOSPC)), 1u) << "reported once";
        // The job's owner lets go; the store keeps the writer.
        writer.reset();
        store_->retain();
        EXPECT_EQ(testing::fileSize(base() + ".records"), 0u);

        *disk.full = false;
        if (c.byOpen) {
            const engine::JobID other = *engine::JobID::fromString("job_01J00000000000000000000002");
            v1::DecoderManifest manifest;
            manifest.set_name("aprs");
            store_->open(other, v1::DecodeConfig{}, manifest, kCaptureID, std::nullopt)->close();
        } else {
            store_->retain();
        }
        EXPECT_EQ(storedSeqs(base() + ".records"), seqs(1, c.records));
        EXPECT_EQ(onDisk().count, c.records);
        EXPECT_EQ(log.count(base() + ".records: written again"), 1u);
        store_.reset();
        ::unlink((base() + ".records").c_str());
        ::unlink((base() + ".json").c_str());
    }
}

// The sidecar written at close fails (its name is taken by a folder): the writer stays unfinished
// and writes it at the retry, with the final count.
TEST_F(RecordWriterTest, AFailedSidecarAtCloseIsWrittenAtTheRetry) {
    const engine::ScopedLogCapture log(spdlog::level::warn);
    auto writer = open();
    for (std::uint64_t seq = 1; seq <= 3; ++seq)
        writer->append(record(seq));
    ASSERT_EQ(::unlink((base() + ".json").c_str()), 0);
    ASSERT_EQ(::mkdir((base() + ".json").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((base() + ".json/taken").c_str(), 0700), 0);
    EXPECT_FALSE(writer->close());
    EXPECT_EQ(storedSeqs(base() + ".records"), seqs(1, 3)) << "the records went first";
    EXPECT_EQ(log.lines().size(), 1u);
    writer.reset();
    ASSERT_EQ(::rmdir((base() + ".json/taken").c_str()), 0);
    ASSERT_EQ(::rmdir((base() + ".json").c_str()), 0);
    store_->retain();
    EXPECT_EQ(onDisk().count, 3u);
}

// What a store that goes cannot write is logged as lost, not dropped without a word.
TEST_F(RecordWriterTest, AStoreThatGoesLogsWhatItsUnfinishedWritersLose) {
    FullDisk disk;
    const engine::ScopedLogCapture log(spdlog::level::warn);
    auto writer = open(disk.function());
    writer->append(record(1));
    EXPECT_FALSE(writer->close());
    writer.reset();
    store_.reset();
    std::size_t lost = 0;
    for (const auto& line : log.lines())
        if (line.message.starts_with(base() + ".records: ") && line.message.ends_with("could not be written and are lost"))
            ++lost;
    EXPECT_EQ(lost, 1u);
}

TEST_F(RecordWriterTest, RecordsFileIsPrivateAndAppendOnly) {
    {
        const auto writer = open();
        writer->append(record(1));
        writer->close();
    }
    struct stat status {};
    ASSERT_EQ(::stat((base() + ".records").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((base() + ".json").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir_.path() + "/records").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    const auto writer = open();
    EXPECT_EQ(writer->count(), 1u);
    writer->append(record(2));
    writer->close();
    EXPECT_EQ(storedSeqs(base() + ".records"), seqs(1, 2));
}

} // namespace
} // namespace corvane::server
