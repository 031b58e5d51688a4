/*
 * Tests Registry and Table with small hand-built records. anchor() fixes a capture at kT0 with
 * 1000 samples a second and heard() places a record at a sample, so sample 5000 is expected at
 * atMs(5000); a capture name with no anchor gives an undated record. The Table tests replace the
 * clock through Now, which makes heard times exact.
 */
#include "pkg/records/Registry.hpp"
#include "pkg/records/Table.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace corvane::tools::records {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kT0 = 1'700'000'000'000'000'000;

v1::RecordAnchor anchor(const std::string& capture, uint64_t from = 0) {
    v1::RecordAnchor a;
    a.mutable_anchor()->set_capture_id(capture);
    a.mutable_anchor()->set_host_time_ns(kT0);
    a.mutable_anchor()->set_sample_rate(1000); // one sample a millisecond
    a.set_from_sample(from);
    return a;
}

// The kind is status with only a comment field, so Summary() passes over text and status and
// returns the comment; a test can tell by that word which record won.
v1::DecodeRecord heard(const std::string& device, const std::string& capture, uint64_t sample,
                       const std::string& comment, const std::string& protocol = "aprs") {
    v1::DecodeRecord r;
    r.set_device_id(device);
    r.set_protocol(protocol);
    r.set_kind("status");
    r.mutable_time()->set_capture_id(capture);
    r.mutable_time()->set_sample_index(sample);
    (*r.mutable_fields())["comment"].set_text(comment);
    return r;
}

WallTime atMs(int64_t ms) {
    // The sum is made in nanoseconds and then cast, since WallTime may tick more coarsely and
    // would not convert implicitly.
    return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::nanoseconds(kT0) +
                                                                   std::chrono::milliseconds(ms)));
}

TEST(Registry, KeepsTheLatestSummaryInAnyOrder) {
    Registry reg = NewRegistry();
    reg.Anchor(anchor("cap_a"));
    reg.Anchor(v1::RecordAnchor()); // absent: ignored
    EXPECT_EQ(reg.Apply(heard("", "cap_a", 1, "nobody")), nullptr);
    // The newest record comes first, so the later ones have to leave the summary alone while
    // sample 1000 still moves the first time back.
    reg.Apply(heard("N0CALL", "cap_a", 5000, "newest"));
    reg.Apply(heard("N0CALL", "cap_a", 1000, "oldest"));
    reg.Apply(heard("N0CALL", "cap_a", 3000, "middle"));
    // A record whose capture has no anchor counts but moves nothing.
    const Device* d = reg.Apply(heard("N0CALL", "cap_gone", 9000, "undated"));
    ASSERT_NE(d, nullptr);
    // Three dated records and the undated one; the record without a device id is not among them.
    EXPECT_EQ(d->Count, 4);
    EXPECT_EQ(d->Summary, "newest");
    EXPECT_EQ(d->FirstWall, atMs(1000));
    EXPECT_EQ(d->LastWall, atMs(5000));
    EXPECT_EQ(d->FirstSeen->sample_index(), 1000u);
    EXPECT_EQ(d->LastSeen->sample_index(), 5000u);
    // An equal time changes nothing.
    reg.Apply(heard("N0CALL", "cap_a", 5000, "tie"));
    // d still points at the map entry, so it shows the state after the tie.
    EXPECT_EQ(d->Summary, "newest");
}

TEST(Registry, RowsAreNewestFirstThenById) {
    Registry reg;
    reg.Anchor(anchor("cap_a"));
    // B goes in before A and Z before Y, so a sort that merely kept arrival order would fail.
    reg.Apply(heard("B", "cap_a", 100, "b"));
    reg.Apply(heard("A", "cap_a", 100, "a"));
    reg.Apply(heard("C", "cap_a", 900, "c"));
    reg.Apply(heard("Z", "cap_none", 1, "z"));
    reg.Apply(heard("Y", "cap_none", 1, "y"));
    std::string order;
    for (const Device* d : reg.Rows()) {
        order += d->DeviceID;
    }
    // C at 900 ms, then A and B tied at 100 ms, then the undated Y and Z.
    EXPECT_EQ(order, "CABYZ");
}

TEST(Registry, ProtocolComesFromTheFirstRecordThatNamesOne) {
    Registry reg;
    // The first record leaves the protocol empty, the second fills it and the third must not
    // replace it. No anchor is given, so this also shows that undated records can fill it.
    reg.Apply(heard("X", "c", 0, "", ""));
    const Device* d = reg.Apply(heard("X", "c", 0, "", "ais"));
    reg.Apply(heard("X", "c", 0, "", "aprs"));
    EXPECT_EQ(d->Protocol, "ais");
}

struct TableClock {
    WallTime now = atMs(0);
};

TEST(Table, FoldsFieldsPositionAndHeardTimes) {
    TableClock clock;
    Table t = NewTable();
    // Captured by reference, so setting clock.now moves the table's time; clock has to outlive the
    // table's use of it.
    t.Now = [&] { return clock.now; };
    t.Anchor(anchor("cap_a"));
    v1::DecodeRecord first = heard("N0CALL", "cap_a", 2000, "one");
    // Only the first record carries a position, and the second must not clear it.
    first.mutable_position()->set_latitude(1);
    t.Apply(first);
    clock.now = atMs(10);
    v1::DecodeRecord second = heard("N0CALL", "cap_x", 4000, "two");
    (*second.mutable_fields())["symbol"].set_text("/>");
    const Entity* e = t.Apply(second);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Count, 2);
    EXPECT_EQ(e->Fields.at("comment").text(), "two");
    EXPECT_EQ(e->Fields.at("symbol").text(), "/>");
    ASSERT_TRUE(e->Position.has_value());
    EXPECT_EQ(e->Position->latitude(), 1);
    EXPECT_EQ(e->FirstWall, atMs(2000));
    EXPECT_EQ(e->LastWall, atMs(2000)); // the second record had no anchor
    // LastSeen follows the latest record even though LastWall could not.
    EXPECT_EQ(e->LastSeen->capture_id(), "cap_x");
    EXPECT_EQ(e->FirstHeard, atMs(0));
    EXPECT_EQ(e->LastHeard, atMs(10));
    EXPECT_EQ(e->Heard.size(), 2u);
}

TEST(Table, TheRecordAfterTheLimitDropsTheOldestHeardTime) {
    TableClock clock;
    Table t;
    t.Now = [&] { return clock.now; };
    const Entity* e = nullptr;
    // Runs from 0 to 1024 inclusive, one push more than the ring holds, so time 0 is dropped and 1
    // becomes the front.
    for (size_t i = 0; i <= kHeardLimit; ++i) {
        clock.now = atMs(static_cast<int64_t>(i));
        e = t.Apply(heard("N0CALL", "c", i, ""));
    }
    EXPECT_EQ(e->Count, static_cast<int>(kHeardLimit) + 1);
    ASSERT_EQ(e->Heard.size(), kHeardLimit);
    EXPECT_EQ(e->Heard.front(), atMs(1));
    EXPECT_EQ(e->Heard.back(), atMs(static_cast<int64_t>(kHeardLimit)));
}

TEST(Table, ExpireRemovesOnlyWhatWasSilentLonger) {
    TableClock clock;
    Table t;
    t.Now = [&] { return clock.now; };
    clock.now = atMs(0);
    t.Apply(heard("OLD", "c", 0, ""));
    clock.now = atMs(40'000);
    // EDGE is heard at 40 s and 50 s. The later cutoff of 50 s falls on the second time, so the
    // first must go while the entity stays.
    t.Apply(heard("EDGE", "c", 0, ""));
    clock.now = atMs(50'000);
    t.Apply(heard("EDGE", "c", 0, ""));
    t.Apply(heard("NEW", "c", 0, ""));
    // Neither zero nor a negative silence may remove anything, though all three have been silent
    // for at least 50 s by then.
    EXPECT_EQ(t.Expire(atMs(100'000), 0s), 0);
    EXPECT_EQ(t.Expire(atMs(100'000), -5s), 0);
    EXPECT_EQ(t.Len(), 3u);
    // EDGE was last heard exactly the silence ago: kept, with only its heard time inside.
    EXPECT_EQ(t.Expire(atMs(100'000), 50s), 1);
    ASSERT_EQ(t.Len(), 2u);
    for (const Entity* e : t.Rows()) {
        EXPECT_EQ(e->Heard.size(), 1u) << e->DeviceID;
        // One millisecond decides, as a time equal to the cutoff counts as inside.
        EXPECT_EQ(e->HeardSince(atMs(50'001)).size(), 0u);
        EXPECT_EQ(e->HeardSince(atMs(50'000)).size(), 1u);
    }
}

TEST(Table, SameInstantOrdersById) {
    Table t;
    const WallTime fixed = atMs(7);
    t.Now = [&] { return fixed; };
    // Applied in reverse id order, so the expected result cannot come from arrival order.
    t.Apply(heard("b", "c", 0, ""));
    t.Apply(heard("a", "c", 0, ""));
    auto rows = t.Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->DeviceID, "a");
    EXPECT_EQ(rows[1]->DeviceID, "b");
    t.Anchor(v1::RecordAnchor()); // ignored without an anchor
    v1::RecordAnchor noCapture;
    noCapture.mutable_anchor()->set_sample_rate(1);
    t.Anchor(noCapture); // ignored without a capture id
    EXPECT_EQ(t.Apply(heard("", "c", 0, "")), nullptr);
}

} // namespace
} // namespace corvane::tools::records
