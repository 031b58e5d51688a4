/*
 * Checks the devices-seen listing from the choice of rows up to the whole command. The first tests
 * feed hand-made devices to the filter, the JSON snapshot and the table, all measured against the
 * fixed time kSeenNow. The later ones let a fake daemon answer record queries from a Store, to
 * show how foldKeptRecords walks back through truncated pages and when it gives up. The
 * command-line test uses the real clock, so its records are dated relative to the present.
 */
#include "TestApp.hpp"
#include "internal/cli/inspect/DevicesSeenCommand.hpp"
#include "pkg/corvane/tests/support/TuneFakes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::tools::cli {
namespace {

using namespace std::chrono_literals;
namespace v1 = corvane::v1;
using testing::runCorv;

// The cast goes through WallTime's own duration because a clock's tick may be coarser than a
// nanosecond.
const WallTime kSeenNow = WallTime(
    std::chrono::duration_cast<WallTime::duration>(std::chrono::nanoseconds(1'800'000'000'000'000'000)));

// Without lastAgo both times stay unset, which makes a device of unknown age; with it the first
// sighting is put one hour before the last.
records::Device seenDevice(const std::string& id, std::optional<std::chrono::nanoseconds> lastAgo) {
    records::Device d;
    d.DeviceID = id;
    d.Protocol = "aprs";
    d.Kind = "position";
    d.Summary = "51.5000N 0.1250W";
    d.Count = 3;
    if (lastAgo) {
        d.LastWall = kSeenNow - std::chrono::duration_cast<WallTime::duration>(*lastAgo);
        d.FirstWall = *d.LastWall - 1h;
    }
    return d;
}

// A window of zero means no filter and returns the same pointers in the same order. With 48 hours,
// 49 passes and 47 does not, and the undated device drops out because it has no time to compare.
TEST(DevicesSeen, QuietSinceKeepsOnlyWhatWentQuiet) {
    const records::Device old = seenDevice("OLD", 49h), recent = seenDevice("RECENT", 47h),
                          undated = seenDevice("X", {});
    const std::vector<const records::Device*> rows = {&recent, &old, &undated};
    EXPECT_EQ(selectDevices(rows, 0s, kSeenNow), rows);
    const auto quiet = selectDevices(rows, 48h, kSeenNow);
    ASSERT_EQ(quiet.size(), 1u);
    EXPECT_EQ(quiet[0]->DeviceID, "OLD");
    EXPECT_EQ(deviceAge(std::nullopt, kSeenNow), "-");
    EXPECT_EQ(deviceAge(old.LastWall, kSeenNow), "49 h");
}

// The whole text is compared, so the order of the keys is tested too. Last seen is 90 s before
// 1800000000 s, which is 1799999910, and first seen another 3600 s earlier, 1799996310. Unset
// times are written as 0, and a device without a label gets an empty string.
TEST(DevicesSeen, SnapshotKeysInOrderAndLabelsJoined) {
    const records::Device a = seenDevice("N0CALL-9", 90s), b = seenDevice("X", {});
    LabelMap labels;
    labels["N0CALL-9"] = labels::Label{"N0CALL-9", "demo tracker", "", 0};
    const auto snap = devicesSnapshot({&a, &b}, labels, kSeenNow);
    EXPECT_EQ(snap.dump(),
              "{\"devices\":[{\"device_id\":\"N0CALL-9\",\"label\":\"demo tracker\",\"protocol\":\"aprs\","
              "\"kind\":\"position\",\"seen\":3,\"first_ns\":1799996310000000000,\"last_ns\":"
              "1799999910000000000,\"quiet_s\":90.0,\"summary\":\"51.5000N 0.1250W\"},"
              "{\"device_id\":\"X\",\"label\":\"\",\"protocol\":\"aprs\",\"kind\":\"position\",\"seen\":3,"
              "\"first_ns\":0,\"last_ns\":0,\"quiet_s\":0.0,\"summary\":\"51.5000N 0.1250W\"}]}");
    EXPECT_EQ(devicesSnapshot({}, labels, kSeenNow).dump(), "{\"devices\":[]}");
}

std::string seenTable(const std::vector<const records::Device*>& rows, const LabelMap& labels, bool quiet) {
    std::ostringstream out;
    App app;
    app.Stdout = &out;
    app.IsTTY = [] { return false; };
    EXPECT_FALSE(printDevicesTable(app, rows, labels, kSeenNow, quiet));
    return out.str();
}

// The label column goes only when there are rows and none has a label; with no rows every heading
// stays. The quiet flag picks which sentence stands in for the missing rows.
TEST(DevicesSeen, TableHidesAnEmptyLabelColumnAndSanitisesCells) {
    records::Device a = seenDevice("N0CALL-9", 90s);
    a.Summary = "over the air \x1b[2J";
    const std::string plain = seenTable({&a}, {}, false);
    EXPECT_EQ(plain.find("LABEL"), std::string::npos) << plain;
    EXPECT_EQ(plain.find('\x1b'), std::string::npos) << plain;
    EXPECT_NE(plain.find("1 m"), std::string::npos) << plain;
    LabelMap labels;
    labels["N0CALL-9"] = labels::Label{"N0CALL-9", "demo tracker", "", 0};
    EXPECT_NE(seenTable({&a}, labels, false).find("demo tracker"), std::string::npos);
    EXPECT_EQ(seenTable({}, {}, false),
              "DEVICE  LABEL  PROTOCOL  KIND  SEEN  FIRST  LAST  SUMMARY\n"
              "(no devices seen; corv decode <name> --job keeps records, and devices-seen "
              "reads them)\n");
    EXPECT_NE(seenTable({}, {}, true).find("(nothing has gone quiet within the window)\n"),
              std::string::npos);
}

// A store of records one second apart, newest first by page, 1000 to a page as the daemon answers.
struct Store {
    std::vector<v1::DecodeRecord> records; // oldest first
    int64_t t0 = 1'700'000'000'000'000'000;

    // Answers as a page of at most 1000 records, newest first, honouring until_ns alone and
    // ignoring the query's other fields. The bound is inclusive, so a record exactly at until_ns
    // comes back again.
    v1::RecordPage page(const v1::RecordQuery& q) const {
        v1::RecordPage p;
        auto* a = p.add_anchors();
        a->mutable_anchor()->set_capture_id("cap_a");
        a->mutable_anchor()->set_host_time_ns(t0);
        // At 1000 samples a second one sample lasts 1 ms, which is why the wall time below adds
        // 1'000'000 ns for each index. The two must change together.
        a->mutable_anchor()->set_sample_rate(1000);
        int n = 0;
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
            const int64_t wall = t0 + static_cast<int64_t>(it->time().sample_index()) * 1'000'000;
            if (q.until_ns() != 0 && wall > q.until_ns()) {
                continue;
            }
            // The check sits before the add, so truncated is set only when a 1001st matching
            // record exists; exactly 1000 make a complete page.
            if (n == 1000) {
                p.set_truncated(true);
                break;
            }
            *p.add_records() = *it;
            ++n;
        }
        return p;
    }
};

// The number i gives each record an id of its own, which keeps records apart even when device and
// time are the same.
v1::DecodeRecord rec(int i, const std::string& seenDevice, uint64_t sample) {
    v1::DecodeRecord r;
    r.set_record_id("rec_" + std::to_string(i));
    r.set_device_id(seenDevice);
    r.set_protocol("aprs");
    r.set_kind("status");
    r.mutable_time()->set_capture_id("cap_a");
    r.mutable_time()->set_sample_index(sample);
    return r;
}

// Record i lies i seconds after t0, so the first page holds 2499 down to 1500, and the ten OLD
// records at the very start are reached only by asking further back.
TEST(DevicesSeen, ReadsPastTheNewestPageUntilTheStoreEnds) {
    tools::testing::TuneFake fake;
    Store store;
    for (int i = 0; i < 2500; ++i) {
        store.records.push_back(rec(i, i < 10 ? "OLD" : "NEW", static_cast<uint64_t>(i) * 1000));
    }
    fake.onQueryRecords = [&store](const v1::RecordQuery& q) { return store.page(q); };
    App app;
    app.Socket = fake.socketPath();
    auto client = app.dial(Context());
    ASSERT_TRUE(client.ok());
    auto fold = foldKeptRecords(Context(), **client, "aprs", 0s, kSeenNow);
    ASSERT_TRUE(fold.ok()) << fold.error().message();
    EXPECT_TRUE(fold->complete);
    // Pages overlap, so some records arrive twice; the total of 2500 shows that each is counted
    // once.
    EXPECT_EQ(fold->applied, 2500u);
    const auto queries = fake.queries();
    ASSERT_EQ(queries.size(), 3u);
    EXPECT_EQ(queries[0].until_ns(), 0);
    // The oldest record of the first page is at 1500 s and the next query ends at 1501 s. The
    // extra second keeps records that share the boundary from being lost.
    EXPECT_EQ(queries[1].until_ns(), store.t0 + 1501'000'000'000);
    EXPECT_EQ(queries[1].protocol(), "aprs");
    const auto rows = fold->registry.Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]->DeviceID, "OLD");
    EXPECT_EQ(rows[1]->Count, 10) << "a transmitter heard only before the newest page is there";
    EXPECT_EQ(rows[0]->Count, 2490);
    // NEW begins with record 10, so its first sighting is 10 s after t0, and it has 2500 - 10 =
    // 2490 records.
    EXPECT_EQ(rows[0]->FirstWall, WallTime(std::chrono::duration_cast<WallTime::duration>(
                                      std::chrono::nanoseconds(store.t0 + 10'000'000'000))));
}

// The second query gets the same 1000 records as the first, since all 1500 share one time. With
// nothing new the reading stops after two queries, and the command still succeeds, with a note on
// standard error and the devices it has.
TEST(DevicesSeen, SaysSoWhenTheOldestRecordsCannotBeReached) {
    tools::testing::TuneFake fake;
    Store store;
    for (int i = 0; i < 1500; ++i) {
        store.records.push_back(rec(i, "SAME", 5000)); // all at one instant: narrowing cannot help
    }
    fake.onQueryRecords = [&store](const v1::RecordQuery& q) { return store.page(q); };
    const auto env = std::map<std::string, std::string>{{"CORVANE_LABELS", fake.dir() + "/labels.json"}};
    const auto r = runCorv({"devices-seen", "--socket", fake.socketPath()}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "only the newest 1000 records could be read; narrow it with --since or --protocol\n");
    EXPECT_EQ(fake.queries().size(), 2u);
    EXPECT_NE(r.out.find("SAME"), std::string::npos);
}

TEST(DevicesSeen, CommandLine) {
    // A malformed or negative duration is a usage error with status 2.
    const auto bad = runCorv({"devices-seen", "--since", "3x", "--socket", "/tmp/corv-nothing-here.sock"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "corv: --since \"3x\" is not a duration; try 1h, 30m or 2d\n");
    EXPECT_EQ(runCorv({"devices-seen", "--quiet-since", "-1h"}).status, 2);

    tools::testing::TuneFake fake;
    std::ofstream(fake.dir() + "/labels.json")
        << R"({"labels":{"N0CALL-9":{"name":"demo tracker","updated_ns":1}}})";
    Store store;
    const int64_t nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    // The command reads the system clock, so kSeenNow cannot serve here. Sample 1000 puts the one
    // record a second after t0, a little under an hour ago.
    store.t0 = nowNs - 3'600'000'000'000; // an hour ago
    store.records.push_back(rec(1, "N0CALL-9", 1000));
    fake.onQueryRecords = [&store](const v1::RecordQuery& q) { return store.page(q); };
    const auto env = std::map<std::string, std::string>{{"CORVANE_LABELS", fake.dir() + "/labels.json"}};
    const auto json =
        runCorv({"devices-seen", "--json", "--since", "2d", "--socket", fake.socketPath()}, env);
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"label\":\"demo tracker\""), std::string::npos) << json.out;
    ASSERT_FALSE(fake.queries().empty());
    // "2d" must reach the daemon as a start 48 hours back. The command takes its own reading of
    // the clock later than nowNs, hence the tolerance of 60 s.
    EXPECT_NEAR(static_cast<double>(fake.queries()[0].since_ns()),
                static_cast<double>(nowNs - 48 * 3'600'000'000'000), 60e9);
    // The device has been silent for just under an hour, so a window of 2 hours leaves it out and
    // the 30 minutes below let it in.
    const auto quiet = runCorv({"devices-seen", "--quiet-since", "2h", "--socket", fake.socketPath()}, env);
    EXPECT_NE(quiet.out.find("(nothing has gone quiet within the window)"), std::string::npos) << quiet.out;
    const auto gone = runCorv({"devices-seen", "--quiet-since", "30m", "--socket", fake.socketPath()}, env);
    EXPECT_NE(gone.out.find("demo tracker"), std::string::npos) << gone.out;
}

} // namespace
} // namespace corvane::tools::cli
