/*
 * Checks how tracked stations are bucketed, drawn as a table and dumped as JSON, and then how the
 * track verb talks to the daemon. The pure tests pin the table's clock to kNow, so ages and slices
 * come out as exact numbers. The later ones put a TuneFake behind a real socket and read back the
 * queries and job calls it recorded. The command-line tests go through runCorv and judge exit
 * status, output and messages.
 */
#include "TestApp.hpp"
#include "internal/cli/work/TrackCommand.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/tests/support/TuneFakes.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace corvane::tools::cli {
namespace {

using namespace std::chrono_literals;
namespace v1 = corvane::v1;
using testing::runCorv;

const WallTime kNow = WallTime(std::chrono::seconds(1'800'000'000));

// With an 800s window each eighth spans 100s, oldest first. A time 401s ago lies 399s into the
// window and lands in slice 3, while 399s ago lands in slice 4. Exactly 800s ago still counts, in
// slice 0; 801s does not. Zero seconds ago would compute slice 8 and must fold into 7, and a zero
// window must give zeros instead of dividing by it.
TEST(Track, HeardSlicesCountEighthsOfTheWindow) {
    struct Case {
        std::vector<std::chrono::seconds> ago;
        std::chrono::nanoseconds window;
        std::array<int, 8> want;
    };
    const std::vector<Case> cases = {
        {{0s, 1s, 2s, 3s, 4s, 5s, 6s, 7s, 8s}, 800s, {0, 0, 0, 0, 0, 0, 0, 9}},
        {{800s, 799s, 401s, 399s}, 800s, {2, 0, 0, 1, 1, 0, 0, 0}},
        {{801s, 5000s}, 800s, {0, 0, 0, 0, 0, 0, 0, 0}},
        {{1s}, 0s, {0, 0, 0, 0, 0, 0, 0, 0}},
        {{-5s}, 800s, {0, 0, 0, 0, 0, 0, 0, 1}}, // a time after now clamps into the last eighth
    };
    for (const Case& c : cases) {
        records::Entity e;
        for (auto a : c.ago) {
            e.Heard.push(kNow - a);
        }
        EXPECT_EQ(heardSlices(e, kNow, c.window), c.want) << c.ago.size();
    }
}

// Coordinates are exact binary fractions, so later equality checks on doubles hold. The comment
// field carries a terminal escape that clears the screen, which the rendered table must not pass
// through.
records::Table table(int stations) {
    records::Table t;
    t.Now = [] { return kNow; };
    for (int i = 0; i < stations; ++i) {
        v1::DecodeRecord r;
        r.set_protocol("aprs");
        r.set_device_id("N0CALL-" + std::to_string(i));
        r.set_kind("position");
        r.mutable_position()->set_latitude(51.5);
        r.mutable_position()->set_longitude(-0.125);
        (*r.mutable_fields())["comment"].set_text("hello \x1b[2J there");
        t.Apply(r);
    }
    return t;
}

// The width goes into the style whether or not the output is a terminal, so a test can show that
// only a terminal makes the table narrower.
std::string render(const records::Table& t, bool tty, int width) {
    std::ostringstream out;
    App app;
    app.Stdout = &out;
    app.IsTTY = [tty] { return tty; };
    app.Style = ui::plainStyle();
    app.Style.width = width;
    return renderTrack(app, t, 30min);
}

TEST(Track, RenderedTableNarrowsHeardFirst) {
    const std::string empty = render(table(0), false, 80);
    EXPECT_NE(empty.find("DEVICE  LAST HEARD  SEEN  HEARD (30 m)"), std::string::npos) << empty;
    EXPECT_EQ(empty.find("POSITION"), std::string::npos) << empty;
    EXPECT_NE(empty.find("(nothing heard yet)\n"), std::string::npos);

    const auto t = table(2);
    const std::string wide = render(t, false, 40); // piped: never narrowed
    EXPECT_NE(wide.find("HEARD (30 m)"), std::string::npos) << wide;
    EXPECT_NE(wide.find("51.5000N 0.1250W"), std::string::npos) << wide;
    EXPECT_NE(wide.find("N0CALL-0  now"), std::string::npos) << wide;
    EXPECT_EQ(wide.find('\x1b'), std::string::npos) << wide;
    const std::string narrow = render(t, true, 60);
    // The search includes the opening bracket because LAST HEARD, which must survive at 60
    // columns, also contains the word HEARD.
    EXPECT_EQ(narrow.find("HEARD ("), std::string::npos) << narrow;
    EXPECT_NE(narrow.find("LAST HEARD"), std::string::npos) << narrow;
}

TEST(Track, SnapshotRowsInTheDocumentedShape) {
    auto t = table(1);
    EXPECT_EQ(entitySnapshot(table(0), 30min).dump(), "{\"entities\":[]}");
    const auto snap = entitySnapshot(t, 30min);
    const auto& row = snap["entities"][0];
    // Keys are collected in iteration order, and ordered_json iterates in insertion order, so this
    // comparison fixes the order of the fields as well as their names.
    std::vector<std::string> keys;
    for (auto it = row.begin(); it != row.end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"device_id", "protocol", "kind", "summary", "seen", "age_s",
                                              "last_sample_index", "position", "heard_slices"}));
    EXPECT_EQ(row["seen"], 1);
    EXPECT_EQ(row["age_s"], 0.0);
    EXPECT_EQ(row["position"]["latitude"], 51.5);
    // The single record was applied at the pinned time, so its age is 0 and it falls in the newest
    // eighth.
    EXPECT_EQ(row["heard_slices"], nlohmann::ordered_json({0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(Track, SilenceReuseAndSeedFromTheDaemon) {
    tools::testing::TuneFake fake;
    v1::ListDecodersResponse list;
    auto* d = list.add_decoders();
    d->set_name("aprs");
    d->set_entity_silence_s(600);
    // This decoder sets no silence, so it must get the same 30 minutes as ais, which is not listed
    // at all.
    list.add_decoders()->set_name("same");
    fake.decoders(list);
    v1::Job running;
    running.set_job_id("job_1");
    // A degraded job is still decoding, so it has to be found for reuse.
    running.set_state(v1::DEGRADED);
    running.mutable_decode()->set_decoder("aprs");
    fake.fileJob(running);
    fake.onQueryRecords = [](const v1::RecordQuery&) {
        v1::RecordPage page;
        for (const char* id : {"NEW", "OLD"}) {
            auto* r = page.add_records();
            r->set_device_id(id);
            r->set_protocol("aprs");
        }
        page.set_truncated(true);
        return page;
    };
    // The temporary stop source is gone after this line, so this context can never be cancelled.
    const Context ctx(std::stop_source().get_token());
    auto client = Dial(ctx, fake.socketPath(), {});
    ASSERT_TRUE(client.ok()) << client.error().message();
    EXPECT_EQ(trackSilence(ctx, **client, "aprs"), 10min);
    EXPECT_EQ(trackSilence(ctx, **client, "same"), 30min);
    EXPECT_EQ(trackSilence(ctx, **client, "ais"), 30min);
    auto reused = runningDecodeJob(ctx, **client, "aprs");
    ASSERT_TRUE(reused.has_value());
    EXPECT_EQ(reused->job_id(), "job_1");
    EXPECT_FALSE(runningDecodeJob(ctx, **client, "same").has_value());

    std::ostringstream err;
    App app;
    app.Stderr = &err;
    records::Table t;
    // False means no error here. One hour back gives a positive start time, no limit is sent, and
    // the truncated page must be reported on standard error.
    ASSERT_FALSE(seedTrack(ctx, app, **client, t, "aprs", 1h));
    EXPECT_EQ(t.Len(), 2u);
    ASSERT_EQ(fake.queries().size(), 1u);
    EXPECT_GT(fake.queries()[0].since_ns(), 0);
    EXPECT_EQ(fake.queries()[0].limit(), 0u);
    EXPECT_NE(err.str().find("the seed was cut at the newest 2 records"), std::string::npos) << err.str();
    records::Table none;
    // A zero span means no seed, so the query count below stays at 1.
    ASSERT_FALSE(seedTrack(ctx, app, **client, none, "aprs", 0s));
    EXPECT_EQ(fake.queries().size(), 1u);
}

// The limits are exclusive at 0 and inclusive at 20: 21 is refused here, and the next test runs
// with 20.
TEST(Track, RateAndSinceAreCheckedBeforeDialling) {
    for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"track", "aprs", "--rate", "0"}, "--rate must be above 0 and at most 20 redraws a second"},
             {{"track", "aprs", "--rate", "21"}, "--rate must be above 0 and at most 20 redraws a second"},
             {{"track", "aprs", "--since", "2days"}, "--since \"2days\" is not a duration"}}) {
        // Nothing listens at this path, so a usage status with the flag's own message shows that
        // the check ran before any connection.
        auto r = runCorv(args, {{"CORVANE_SOCKET", "/nonexistent/corvaned.sock"}});
        EXPECT_EQ(r.status, kExitUsage) << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
}

TEST(Track, JsonCountOnePrintsOneSnapshotAndCancelsItsJob) {
    tools::testing::TuneFake fake;
    auto r =
        runCorv({"track", "aprs", "--json", "--count", "1", "--rate", "20", "--socket", fake.socketPath()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"entities\":[]}\n");
    ASSERT_EQ(fake.jobStarts().size(), 1u);
    // A job that corv started for itself is not kept, so it must be cancelled exactly once on the
    // way out.
    EXPECT_FALSE(fake.jobStarts()[0].decode().keep());
    EXPECT_EQ(fake.count("CancelJob " + fake.jobs().at(0).job_id()), 1u);
    EXPECT_NE(r.err.find("tracking aprs. a row drops off after 30 m of silence"), std::string::npos) << r.err;
}

} // namespace
} // namespace corvane::tools::cli
