/*
 * Runs RecordStore against job files laid out on disk and checks what it returns, what it lists
 * and what retention deletes. A test usually writes a job's .records and .json files with the
 * support helpers, sets modification times where they matter, and then asks a store for a page.
 * The fixture builds a fresh store over the same folder per call, so answers come from the files
 * and not from an earlier store's memory. Tests that need a live writer keep one store in a local
 * variable, because open writers are known to the store that opened them.
 */
#include "CorvaneServer/Decoders/RecordStore.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "CorvaneServer/Decoders/PluginFraming.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/WallClock.hpp"
#include "RecordStoreTestSupport.hpp"
#include "TempDir.hpp"

namespace corvane::server {
namespace {

using testing::record;
using testing::sidecarFor;

// Times here are nanoseconds since the epoch in signed 64 bits. kT0 is 1.7e18, well under the
// limit of about 9.22e18, so adding days or a few hundred seconds cannot overflow.
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kT0 = 1'700'000'000 * kSecond;

// The number is zero-padded to four digits, so for 0 to 9999 the text order of job ids is also
// their numeric order. The ordering tests rely on that.
std::string jobText(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "job_01J0000000000000000000%04d", n);
    return text;
}

// Keeps the page's order, so one comparison with an expected list checks both which records were
// chosen and how they were sorted.
std::vector<std::uint64_t> seqsOf(const v1::RecordPage& page) {
    std::vector<std::uint64_t> seqs;
    for (const auto& r : page.records())
        seqs.push_back(r.seq());
    return seqs;
}

// Records at samples 0, 1000, 2000 ... (one a second with the test anchor), seq 1, 2, 3 ...
std::vector<v1::DecodeRecord> series(int n, std::uint64_t firstSeq = 1) {
    // firstSeq shifts the sequence numbers only. Samples start at 0 again on each call, so
    // series(2, 20) gives seq 20 at sample 0 and seq 21 at sample 1000.
    std::vector<v1::DecodeRecord> out;
    for (int i = 0; i < n; ++i)
        out.push_back(record(firstSeq + i, static_cast<std::uint64_t>(i) * 1000));
    return out;
}

// Sets access and modification time alike. Call it after the last write to the file, since writing
// moves the modification time again. ns must not be negative, or the remainder would be no valid
// nanosecond part. The ASSERT leaves just this helper; the calling test runs on.
void setModified(const std::string& path, std::int64_t ns) {
    const timespec times[2] = {{ns / kSecond, ns % kSecond}, {ns / kSecond, ns % kSecond}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// ASSERT needs a function returning void, so a failed read is recorded with EXPECT and an empty
// sidecar is handed back. The comparisons that follow then fail as well instead of dereferencing
// nothing.
RecordSidecar readSidecar(const std::string& path) {
    std::string error;
    bool readable = false;
    auto sidecar = RecordSidecar::read(path, error, readable);
    EXPECT_TRUE(sidecar.has_value()) << path << ": " << error;
    return sidecar.value_or(RecordSidecar{});
}

// Gives each test its own temporary folder. store() and query() construct a new RecordStore over
// it every time, so a test that needs the same store across steps, as with open writers, has to
// hold on to one.
class RecordStoreTest : public ::testing::Test {
protected:
    // The defaults keep retention out of the way: a cap of 2^40 bytes (1 TiB), and age 0, which
    // means no age limit.
    RecordStore store(std::uint64_t cap = 1ull << 40, std::uint32_t age = 0) {
        return RecordStore(dir_.path(), cap, age);
    }
    std::string records() const { return dir_.path() + "/records"; }
    // The tests put files here before any store has opened a job, and it is open() that would
    // otherwise make the folder.
    void SetUp() override { ASSERT_EQ(::mkdir(records().c_str(), 0700), 0); }
    // Without a setter the query goes out with no field set, which asks for the newest records up
    // to the default limit.
    v1::RecordPage query(const std::function<void(v1::RecordQuery&)>& set = {}) {
        v1::RecordQuery q;
        if (set)
            set(q);
        return store().query(q);
    }

    corvane::testing::TempDir dir_{"rec-store"};
};

TEST_F(RecordStoreTest, LimitAndTruncation) {
    // 1001 is one more than the default limit. Limit 0 therefore yields 1000 and truncated, the
    // explicit limit 1000 does the same, and 1001 takes the lot and is not truncated.
    testing::writeJob(records(), sidecarFor(jobText(1), kT0), series(1001));
    struct Case {
        std::uint32_t limit;
        std::size_t count;
        bool truncated;
    };
    for (const Case c :
         {Case{0, 1000, true}, Case{1001, 1001, false}, Case{1000, 1000, true}, Case{3, 3, true}}) {
        const auto page = query([&](auto& q) { q.set_limit(c.limit); });
        EXPECT_EQ(page.records_size(), static_cast<int>(c.count)) << c.limit;
        EXPECT_EQ(page.truncated(), c.truncated) << c.limit;
        ASSERT_GT(page.records_size(), 0);
        EXPECT_EQ(page.records(0).seq(), 1001u) << "newest first";
    }
}

TEST_F(RecordStoreTest, Filters) {
    auto records_ = series(6);
    records_[0].set_device_id("N0CALL-9");
    records_[1].set_kind("weather");
    records_[2].mutable_position()->set_latitude(52.0);
    records_[2].mutable_position()->set_longitude(13.0);
    records_[3].mutable_position()->set_latitude(53.0);
    records_[3].mutable_position()->set_longitude(13.0);
    // Validity is judged against the real clock, not against kT0, so these windows are set around
    // now. The margins of 100 s keep a slow run from crossing an edge.
    const std::int64_t now = engine::WallClock::realNowNs();
    records_[1].mutable_validity(); // 0 and 0: always in effect
    records_[2].mutable_validity()->set_start_ns(now - 100 * kSecond);
    records_[2].mutable_validity()->set_end_ns(now + 100 * kSecond);
    records_[3].mutable_validity()->set_end_ns(now - 100 * kSecond);   // over
    records_[4].mutable_validity()->set_start_ns(now + 100 * kSecond); // not yet
    (*records_[4].mutable_fields())["count"].set_integer(5);
    (*records_[5].mutable_fields())["count"].set_number(5.0);
    (*records_[5].mutable_fields())["empty"];
    testing::writeJob(records(), sidecarFor(jobText(1), kT0), records_);

    v1::Position berlin;
    berlin.set_latitude(52.0);
    berlin.set_longitude(13.0);
    // set is left empty for a query without filters. seqs lists the expected page in its order,
    // newest first, so the highest seq leads.
    struct Case {
        const char* name;
        std::function<void(v1::RecordQuery&)> set;
        std::vector<std::uint64_t> seqs;
    };
    const std::vector<Case> cases = {
        {"all", {}, {6, 5, 4, 3, 2, 1}},
        {"device", [](auto& q) { q.set_device_id("N0CALL-9"); }, {1}},
        {"kind", [](auto& q) { q.set_kind("weather"); }, {2}},
        {"inclusive bounds",
         [](auto& q) {
             // Record seq n lies at kT0 + (n - 1) s. The window from 2 s to 4 s thus holds seq 3,
             // 4 and 5, with both ends included.
             q.set_since_ns(kT0 + 2 * kSecond);
             q.set_until_ns(kT0 + 4 * kSecond);
         },
         {5, 4, 3}},
        {"near without radius", [&](auto& q) { *q.mutable_near() = berlin; }, {6, 5, 4, 3, 2, 1}},
        {"radius without near", [](auto& q) { q.set_radius_m(1000); }, {6, 5, 4, 3, 2, 1}},
        {"negative radius",
         [&](auto& q) {
             *q.mutable_near() = berlin;
             // A radius that is not positive switches the position filter off rather than matching
             // nothing, so even the records without a position come back.
             q.set_radius_m(-5);
         },
         {6, 5, 4, 3, 2, 1}},
        {"near 1 km",
         [&](auto& q) {
             *q.mutable_near() = berlin;
             // Seq 3 sits exactly on the point. Seq 4 is one degree of latitude away, about 111
             // km, so it is outside 1 km but inside the 200 km of the next case. Once the filter
             // applies, records without a position drop out.
             q.set_radius_m(1000);
         },
         {3}},
        {"near 200 km",
         [&](auto& q) {
             *q.mutable_near() = berlin;
             q.set_radius_m(200'000);
         },
         {4, 3}},
        {"in effect", [](auto& q) { q.set_in_effect(true); }, {3, 2}},
        {"integer 5",
         [](auto& q) {
             // The kind of value counts as well as its size: seq 5 holds the integer 5 and seq 6
             // the number 5.0, and neither answers to the other's query.
             auto* m = q.add_fields();
             m->set_name("count");
             m->mutable_equals()->set_integer(5);
         },
         {5}},
        {"number 5.0",
         [](auto& q) {
             auto* m = q.add_fields();
             m->set_name("count");
             m->mutable_equals()->set_number(5);
         },
         {6}},
        {"missing field",
         [](auto& q) {
             auto* m = q.add_fields();
             m->set_name("nope");
             m->mutable_equals()->set_integer(5);
         },
         {}},
        {"without equals", [](auto& q) { q.add_fields()->set_name("empty"); }, {6}},
        {"two matches",
         [](auto& q) {
             auto* m = q.add_fields();
             m->set_name("count");
             m->mutable_equals()->set_number(5);
             // Matches are combined with "and", and one without equals is no mere test for
             // presence. Seq 6 passes the first match, but its count holds a number, so the second
             // rejects it. In the case before, its field "empty" matched because it was there with
             // no value set.
             q.add_fields()->set_name("count");
         },
         {}},
        {"protocol is the decoder's name", [](auto& q) { q.set_protocol("aprs"); }, {6, 5, 4, 3, 2, 1}},
        {"protocol of another decoder", [](auto& q) { q.set_protocol("ais"); }, {}},
        {"job", [](auto& q) { q.set_job_id(jobText(1)); }, {6, 5, 4, 3, 2, 1}},
        {"other job", [](auto& q) { q.set_job_id(jobText(2)); }, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(seqsOf(query(c.set)), c.seqs) << c.name;
}

TEST_F(RecordStoreTest, ProtocolComesFromTheSidecarNotTheRecords) {
    auto ais = series(2);
    for (auto& r : ais)
        r.set_protocol("ais");
    // The records say ais and the sidecar says aprs. If the filter looked at the records' own
    // field, the two counts below would be swapped.
    testing::writeJob(records(), sidecarFor(jobText(1), kT0, "aprs"), ais);
    EXPECT_EQ(query([](auto& q) { q.set_protocol("ais"); }).records_size(), 0);
    EXPECT_EQ(query([](auto& q) { q.set_protocol("aprs"); }).records_size(), 2);
}

TEST_F(RecordStoreTest, DatingAndOrder) {
    // Two jobs without anchors, made at the same instant: all their records share one time and come
    // in name order, then file order.
    auto a = sidecarFor(jobText(1), 0);
    auto b = sidecarFor(jobText(2), 0);
    a.createdAtNs = b.createdAtNs = kT0;
    // Job 2 is written first so that the expected order cannot come from the order in which the
    // files were made. Without anchors, createdAtNs dates the records.
    testing::writeJob(records(), b, series(2, 20));
    testing::writeJob(records(), a, series(2, 10));
    EXPECT_EQ(seqsOf(query()), (std::vector<std::uint64_t>{10, 11, 20, 21}));

    // Anchors per capture: the greatest from_sample not above the sample; a record of an unknown
    // capture is dated from all anchors; one before every anchor takes the first candidate.
    auto c = sidecarFor(jobText(3), 0);
    c.createdAtNs = kT0;
    // The fields are host time, sample rate, drift, from_sample and capture, where no capture
    // means the sidecar's own. A record's time is the host time plus sample / rate, counted from
    // sample 0 and not from from_sample: sample 6000 at rate 1000 is 6 s after the anchor's host
    // time, although from_sample is 5000.
    c.anchors = {{kT0 + 100 * kSecond, 1000, 0, 5000, std::nullopt},
                 {kT0 + 200 * kSecond, 1000, 0, 0, testing::kOtherCapture},
                 {kT0 + 300 * kSecond, 1000, 0, 5000, std::nullopt}};
    testing::writeJob(records(), c,
                      {record(30, 6000),                         // later of the equal from_samples: T0+306
                       record(31, 1000, testing::kOtherCapture), // T0+201
                       record(32, 1000),                         // before both: first candidate, T0+101
                       record(33, 7000, "cap_unknown")});        // all anchors: from 5000, later one: T0+307
    const auto page = query([](auto& q) { q.set_job_id(jobText(3)); });
    EXPECT_EQ(seqsOf(page), (std::vector<std::uint64_t>{33, 30, 31, 32}));
    // Both bounds are inclusive, so since equal to until makes a window of a single nanosecond. A
    // hit proves the record's exact date, which the order of the page alone would not.
    const auto at = [&](std::int64_t t) {
        return seqsOf(query([&](auto& q) {
            q.set_job_id(jobText(3));
            q.set_since_ns(t);
            q.set_until_ns(t);
        }));
    };
    EXPECT_EQ(at(kT0 + 306 * kSecond), std::vector<std::uint64_t>{30});
    EXPECT_EQ(at(kT0 + 201 * kSecond), std::vector<std::uint64_t>{31});
    EXPECT_EQ(at(kT0 + 101 * kSecond), std::vector<std::uint64_t>{32});
    EXPECT_EQ(at(kT0 + 307 * kSecond), std::vector<std::uint64_t>{33});
}

TEST_F(RecordStoreTest, AnchorsOfThePagesJobsInJobIDOrder) {
    auto a = sidecarFor(jobText(1), kT0);
    // Gives job 1 a second anchor, for another capture, to show that a job on the page brings its
    // whole anchor list along.
    a.anchors.push_back({kT0 + 5, 2000, 0.5, 10, testing::kOtherCapture});
    testing::writeJob(records(), sidecarFor(jobText(3), kT0 + 50 * kSecond), series(1, 30));
    testing::writeJob(records(), a, series(1, 10));
    testing::writeJob(records(), sidecarFor(jobText(2), kT0 - 50 * kSecond), series(1, 20));
    // The newest two: job 3's, then job 1's; job 2 has nothing on the page.
    const auto page = query([](auto& q) { q.set_limit(2); });
    EXPECT_EQ(seqsOf(page), (std::vector<std::uint64_t>{30, 10}));
    // Two anchors from job 1 and one from job 3. Job 1's come first although its record is second
    // on the page, and job 2, whose record is the oldest and fell outside the limit, adds none.
    ASSERT_EQ(page.anchors_size(), 3);
    EXPECT_EQ(page.anchors(0).anchor().host_time_ns(), kT0);
    EXPECT_EQ(page.anchors(0).anchor().capture_id(), testing::kCapture) << "the sidecar's capture";
    EXPECT_EQ(page.anchors(1).anchor().capture_id(), testing::kOtherCapture);
    EXPECT_EQ(page.anchors(1).anchor().sample_rate(), 2000u);
    EXPECT_EQ(page.anchors(1).anchor().drift_ppm(), 0.5);
    EXPECT_EQ(page.anchors(1).from_sample(), 10u);
    EXPECT_EQ(page.anchors(2).anchor().host_time_ns(), kT0 + 50 * kSecond);
}

TEST_F(RecordStoreTest, SpanCheckSkipsFilesThatCannotMatch) {
    // A file whose contents claim a later time than its anchors and mtime allow is skipped
    // unread for a window it cannot reach.
    auto s = sidecarFor(jobText(1), kT0);
    testing::writeJob(records(), s, {record(1, 1'000'000)}); // T0 + 1000 s
    // Has to follow writeJob, whose writing would set the modification time to now and so widen
    // the span the file may cover.
    setModified(records() + "/" + jobText(1) + ".records", kT0 + 10 * kSecond);
    // The record itself, at T0 + 1000 s, would pass this filter. The result is 0 because the file
    // was last modified at T0 + 10 s, before the window starts. With since at T0 + 5 s the file is
    // in reach, gets read, and its record matches.
    EXPECT_EQ(query([](auto& q) { q.set_since_ns(kT0 + 500 * kSecond); }).records_size(), 0);
    EXPECT_EQ(query([](auto& q) { q.set_since_ns(kT0 + 5 * kSecond); }).records_size(), 1);
    EXPECT_EQ(query([](auto& q) { q.set_until_ns(kT0 - 1); }).records_size(), 0);
}

TEST_F(RecordStoreTest, TornTailAndBadFramesAndBadSidecars) {
    testing::writeJob(records(), sidecarFor(jobText(1), kT0), series(3));
    {
        std::ofstream out(records() + "/" + jobText(1) + ".records", std::ios::app | std::ios::binary);
        // The first byte is the length prefix, 3, and the three bytes after it are an unfinished
        // varint. Since the length is sound, the reader can step over the frame and go on with the
        // next one.
        out << '\x03' << "\xff\xff\xff"; // a frame whose body does not parse: skipped
        out << std::string(1, '\0');     // an empty record
        // The prefix still promises the full length while two bytes are missing, so the frame runs
        // past the end of the file and seq 9 must not show up.
        const auto whole = delimitedBytes(record(9));
        out << whole.substr(0, whole.size() - 2); // torn
    }
    // The 0 at the end is the empty record: a frame of length zero parses as a record with default
    // values. Its sample 0 gives it the same time as seq 1, and records of equal time stay in file
    // order, so it comes after it.
    EXPECT_EQ(seqsOf(query()), (std::vector<std::uint64_t>{3, 2, 1, 0}));
    {
        // Each stream is a temporary that closes at the end of its statement, so the bytes are on
        // disk before the store looks.
        std::ofstream(records() + "/" + jobText(2) + ".json") << R"({"job_id":"x"})";
        std::ofstream(records() + "/" + jobText(3) + ".records") << delimitedBytes(record(1));
    }
    const engine::ScopedLogCapture log(spdlog::level::warn);
    auto s = store();
    EXPECT_EQ(s.query({}).records_size(), 4);
    EXPECT_EQ(s.resources().size(), 1u);
    // Two warnings because query() and resources() each read the sidecars for themselves. Both
    // leave out job 2 and carry on with the rest.
    EXPECT_EQ(log.count(records() + "/" + jobText(2) + ".json: sidecar does not parse ("), 2u);
    EXPECT_EQ(s.localPath(jobText(3)), records() + "/" + jobText(3) + ".records") << "no sidecar needed";
}

TEST_F(RecordStoreTest, ManyBytesStopThePage) {
    // The default limit of 1000 is not reached with 50 records, so the byte budget is what ends
    // the page. Each frame is a little over 1 MiB, so a 48th would go past 48 MiB. The page runs
    // from seq 50 down to 4 and leaves out three.
    std::vector<v1::DecodeRecord> big;
    for (int i = 0; i < 50; ++i) {
        auto r = record(static_cast<std::uint64_t>(i + 1), static_cast<std::uint64_t>(i) * 1000);
        r.set_raw(std::string(1u << 20, 'x'));
        big.push_back(std::move(r));
    }
    testing::writeJob(records(), sidecarFor(jobText(1), kT0), big);
    const auto page = query();
    EXPECT_TRUE(page.truncated());
    ASSERT_EQ(page.records_size(), 47) << "47 frames of just over 1 MiB fit in 48 MiB";
    EXPECT_EQ(page.records(0).seq(), 50u);
    EXPECT_EQ(page.records(46).seq(), 4u);
    EXPECT_LT(page.ByteSizeLong(), 64u << 20);
}

TEST_F(RecordStoreTest, Retention) {
    const std::int64_t now = engine::WallClock::realNowNs();
    const auto path = [&](int n, const char* ext) { return records() + "/" + jobText(n) + ext; };
    // Puts back the same four jobs before each case, since the previous one deleted some of them.
    // The unlink results are ignored because a file may already be gone.
    const auto layout = [&] {
        for (int n = 1; n <= 4; ++n) {
            ::unlink(path(n, ".records").c_str());
            ::unlink(path(n, ".json").c_str());
        }
        for (int n = 1; n <= 3; ++n) {
            testing::writeJob(records(), sidecarFor(jobText(n), kT0), series(10));
            // Job 1 is the newest, job 3 the oldest and 40 days old.
            setModified(path(n, ".records"), now - (n == 3 ? 40 : n) * 86'400 * kSecond);
        }
        std::ofstream(path(4, ".json")) << testing::sidecarFor(jobText(4), kT0).encode(); // no records file
    };
    layout();
    // Jobs 1 to 3 hold the same ten records, so one file's size stands for each of them and the
    // caps can be given as multiples of it. The layout() call before this exists for the
    // measurement.
    const std::uint64_t each = testing::fileSize(path(1, ".records"));
    struct Case {
        const char* name;
        std::uint64_t cap;
        std::uint32_t age;
        std::vector<int> kept;
    };
    const std::vector<Case> cases = {
        {"cap 0 keeps nothing", 0, 0, {}},
        {"age 0 is no age limit", 3 * each, 0, {1, 2, 3, 4}},
        {"age removes the old and the sidecar without records", 3 * each, 30, {1, 2}},
        // The sidecar without records counts as the oldest, so it goes first, weighing nothing.
        {"cap removes the oldest first", 2 * each, 0, {1, 2}},
        {"cap just below two files", 2 * each - 1, 0, {1}},
    };
    // With a cap of 2 * each, job 4 goes first and frees nothing, then job 3 goes and the
    // remaining two files fit exactly. One byte less and job 2 has to go too.
    for (const auto& c : cases) {
        layout();
        store(c.cap, c.age).retain();
        std::vector<int> kept;
        for (int n = 1; n <= 4; ++n) {
            // A job's two files must be removed together or not at all. Job 4 is exempt because it
            // never had a records file.
            if (n != 4) {
                EXPECT_EQ(exists(path(n, ".json")), exists(path(n, ".records"))) << c.name << " " << n;
            }
            if (exists(path(n, ".json")))
                kept.push_back(n);
        }
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}

TEST_F(RecordStoreTest, RetentionLeavesOpenWritersAlone) {
    auto s = store(0, 1);
    // Job 2 has no writer and serves as the control: its removal shows that retention did run with
    // these limits, so job 1 survives because of its open writer.
    testing::writeJob(records(), sidecarFor(jobText(2), kT0), series(3));
    v1::DecoderManifest manifest;
    manifest.set_name("aprs");
    const auto job = *engine::JobID::fromString(jobText(1));
    const auto capture = *engine::CaptureID::fromString(testing::kCapture);
    const auto writer = s.open(job, {}, manifest, capture, std::nullopt);
    // Forty goes past the writer's batch of 32, so the file already holds records while later ones
    // may still be in the buffer. The 41 counted after the close show that none were lost on
    // either side of the retention.
    for (int i = 1; i <= 40; ++i)
        writer->append(record(static_cast<std::uint64_t>(i)));
    // Comes after the appends, as their writes would refresh the time. Time 0 puts the file far
    // beyond the age limit of one day.
    setModified(records() + "/" + jobText(1) + ".records", 0);
    s.retain();
    EXPECT_FALSE(exists(records() + "/" + jobText(2) + ".json"));
    EXPECT_TRUE(exists(records() + "/" + jobText(1) + ".records")) << "open writer: kept despite cap and age";
    writer->append(record(41));
    writer->close();
    EXPECT_EQ(testing::storedSeqs(records() + "/" + jobText(1) + ".records").size(), 41u);
    s.retain();
    EXPECT_FALSE(exists(records() + "/" + jobText(1) + ".records")) << "closed: removed";
}

TEST_F(RecordStoreTest, ReopeningContinuesTheSidecar) {
    auto s = store();
    v1::DecoderManifest manifest;
    manifest.set_name("aprs");
    manifest.set_version("2.0");
    v1::DecodeConfig config;
    config.set_decoder("aprs");
    config.set_keep(true);
    const auto job = *engine::JobID::fromString(jobText(1));
    const auto first = *engine::CaptureID::fromString(testing::kCapture);
    const auto second = *engine::CaptureID::fromString(testing::kOtherCapture);
    {
        const auto writer = s.open(job, config, manifest, first, engine::CaptureAnchor{kT0, 1000, 0});
        writer->noteAnchor({0, 1000, 0}, 500); // stored with the capture's id
        for (int i = 1; i <= 3; ++i)
            writer->append(record(static_cast<std::uint64_t>(i)));
        writer->close();
    }
    const auto before = readSidecar(records() + "/" + jobText(1) + ".json");
    EXPECT_EQ(before.config, R"({"decoder":"aprs","keep":true})");
    // Config and manifest are empty on purpose: the decoder, version and config found afterwards
    // can only have come from the sidecar on disk. The capture, by contrast, is replaced by the
    // new one.
    const auto writer = s.open(job, {}, {}, second, engine::CaptureAnchor{kT0 + kSecond, 2000, 1});
    EXPECT_EQ(writer->count(), 3u) << "seq goes on from 4";
    const auto after = writer->sidecar();
    EXPECT_EQ(after.createdAtNs, before.createdAtNs);
    EXPECT_EQ(after.decoder, "aprs");
    EXPECT_EQ(after.version, "2.0");
    EXPECT_EQ(after.config, before.config);
    EXPECT_EQ(after.captureID, testing::kOtherCapture);
    // Anchors add up across runs, the stored ones first. The new one also starts at sample 0 but
    // belongs to another capture, so it does not clash with the first.
    EXPECT_EQ(after.anchors,
              (std::vector<StoredAnchor>{{kT0, 1000, 0, 0, testing::kCapture},
                                         {0, 1000, 0, 500, testing::kCapture},
                                         {kT0 + kSecond, 2000, 1, 0, testing::kOtherCapture}}));
    writer->close();
}

TEST_F(RecordStoreTest, Resources) {
    auto sidecar = sidecarFor(jobText(2), kT0);
    testing::writeJob(records(), sidecar, series(4));
    // A job with a sidecar and no records file is still listed, with size 0. It is written second
    // and created 1 ns later than job 2, yet comes first in the list.
    std::ofstream(records() + "/" + jobText(1) + ".json") << sidecarFor(jobText(1), kT0 + 1).encode();
    auto s = store();
    const auto list = s.resources();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].uri(), "corv://records/" + jobText(1));
    EXPECT_EQ(list[0].size_bytes(), 0u);
    const auto& r = list[1];
    EXPECT_EQ(r.uri(), "corv://records/" + jobText(2));
    EXPECT_EQ(r.kind(), v1::RECORDS);
    EXPECT_EQ(r.created_at_ns(), kT0);
    EXPECT_EQ(r.size_bytes(), testing::fileSize(records() + "/" + jobText(2) + ".records"));
    EXPECT_EQ(r.originating_job_id(), jobText(2));
    EXPECT_EQ(r.metadata().at("protocol"), "aprs");
    EXPECT_EQ(r.metadata().at("version"), "1.0");
    EXPECT_EQ(r.metadata().at("records"), "4");
    EXPECT_EQ(r.metadata().at("created_at_ns"), std::to_string(kT0));
    EXPECT_EQ(s.resource(jobText(2))->uri(), r.uri());
    EXPECT_FALSE(s.resource(jobText(9)).has_value());
    EXPECT_FALSE(s.localPath(jobText(1)).has_value()) << "a sidecar alone has no file";
    // Taken as a relative path inside the records folder, this would lead to job 2's existing
    // file. The answer is empty all the same, as the argument has to be a job id.
    EXPECT_FALSE(s.localPath("../records/" + jobText(2)).has_value());
}

TEST(RecordStoreDirectory, OpenMakesAPrivateDirectoryAndMissingStoreIsEmpty) {
    const corvane::testing::TempDir dir("rec-store");
    RecordStore s(dir.path() + "/a/store", 1u << 20, 90);
    // Neither the store's folder nor its parent exists yet. Querying, listing and retaining must
    // treat that as an empty store and not as an error; open() is what creates the whole path.
    EXPECT_EQ(s.query({}).records_size(), 0);
    EXPECT_TRUE(s.resources().empty());
    s.retain();
    v1::DecoderManifest manifest;
    manifest.set_name("aprs");
    const auto writer = s.open(engine::JobID(), {}, manifest, engine::CaptureID(), std::nullopt);
    struct stat status {};
    ASSERT_EQ(::stat((dir.path() + "/a/store/records").c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the permissions.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    writer->close();
    // The job stored no record, but opening it already made its files, so it is listed.
    EXPECT_EQ(s.resources().size(), 1u);

    // Uses the first job's sidecar, a regular file, as the new store's folder. No directory can be
    // made beneath a file, so open() has to fail, and the failure must reach the caller as an
    // EngineError.
    RecordStore blocked(dir.path() + "/a/store/records/" +
                            writer->base().substr(writer->base().rfind('/') + 1) + ".json",
                        0, 0);
    EXPECT_THROW(blocked.open(engine::JobID(), {}, manifest, engine::CaptureID(), std::nullopt),
                 engine::EngineError);
}

} // namespace
} // namespace corvane::server
