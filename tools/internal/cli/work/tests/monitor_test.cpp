/*
 * Checks the monitor verb from the bottom up: detections fold into a log of carriers, filters
 * decide which carriers are shown, and the report and JSON rows are built from what is left. Most
 * tests fill a MonitorLog by hand with chosen times in seconds, so no clock or radio is involved.
 * One test drives runMonitor against a fake daemon, where a second thread must end the job once
 * the expected line has appeared. The last one runs the command line itself and expects it to
 * refuse bad arguments.
 */
#include "TestApp.hpp"
#include "VerbHarness.hpp"
#include "WatchedLines.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/plots/Charts.hpp"
#include "internal/cli/work/MonitorCommand.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

namespace corvane::tools::cli {
namespace {

namespace v1 = corvane::v1;
using namespace std::chrono_literals;

v1::Detection monitorDet(uint64_t hz, double snr, uint32_t bw = 12500, std::string id = "",
                         uint32_t looks = 0, uint32_t possible = 0) {
    v1::Detection d;
    d.set_detection_id(std::move(id));
    d.set_center_hz(hz);
    d.set_snr_db(snr);
    d.set_bandwidth_hz(bw);
    d.set_looks(looks);
    d.set_looks_possible(possible);
    return d;
}

MonitorOptions band(uint64_t lo, uint64_t hi) {
    MonitorOptions o;
    o.minHz = lo;
    o.maxHz = hi;
    return o;
}

TEST(Monitor, SightingsFoldIntoTheNearestCarrierWithinTolerance) {
    MonitorLog log;
    // Tolerance is half the 12.5 kHz width, and the second sighting lies 4 kHz away, so its own id
    // det_b is dropped and det_a goes on naming the carrier.
    log.fold(monitorDet(446'100'000, 8, 12500, "det_a", 1, 10), 1);
    log.fold(monitorDet(446'104'000, 20, 12500, "det_b", 5, 20), 3); // 4 kHz off, tolerance 6.25 kHz: folded
    ASSERT_EQ(log.ids.size(), 1u);
    const MonitorCarrier& a = log.carriers.at("det_a");
    EXPECT_EQ(a.centerHz, 446'104'000u); // the stronger sighting's frequency
    EXPECT_EQ(a.peakSNR, 20);
    // Look counts arrive as running totals, so the later 5 of 20 replaces 1 of 10; adding them
    // would give 6 of 30.
    EXPECT_EQ(a.looks, 5u);
    EXPECT_EQ(a.looksPossible, 20u);
    EXPECT_EQ(a.hits, (std::vector<double>{1, 3}));
    EXPECT_EQ(a.lastS - a.firstS, 2);

    log.fold(monitorDet(446'112'000, 10, 5000, "det_a"), 4); // 8 kHz off with a 5 kHz width: a new carrier
    ASSERT_EQ(log.ids.size(), 2u);
    EXPECT_EQ(log.ids[1], "carrier-1"); // the id it came with already names a carrier
    log.fold(monitorDet(446'300'000, 10), 5);
    EXPECT_EQ(log.ids[2], "carrier-2");
    // Equally near two carriers: the earlier one takes it.
    log.fold(monitorDet(446'108'000, 1, 12500), 6);
    EXPECT_EQ(log.carriers.at("det_a").hits.size(), 3u);
}

// Both ends belong to the range and the centre alone decides: a 12.5 kHz wide signal centred 1 Hz
// above the top still overlaps the range, yet is refused.
TEST(Monitor, OnlyTheWatchedRangeIsFolded) {
    const MonitorOptions o = band(446'000'000, 446'200'000);
    EXPECT_TRUE(inWatchedRange(monitorDet(446'000'000, 1), o));
    EXPECT_TRUE(inWatchedRange(monitorDet(446'200'000, 1), o));
    EXPECT_FALSE(inWatchedRange(monitorDet(445'937'500, 1), o));
    EXPECT_FALSE(inWatchedRange(monitorDet(446'200'001, 1), o));
}

TEST(Monitor, FiltersTallyWeakBriefAndSkirts) {
    // A carrier is counted once, under the first filter that hides it, so kept, weak, brief and
    // skirt add up to the four carriers in every case. The 3 dB carrier was seen once and so held
    // 0 s, but with a 2 s minimum it still counts as weak, not brief.
    struct Case {
        double minSNR;
        std::chrono::nanoseconds minHold;
        double skirtDb;
        size_t kept;
        int weak, brief, skirt;
    };
    // 40 dB held 10 s; 12 dB 25 kHz away held 10 s; 3 dB; 20 dB held 0.5 s far off.
    MonitorLog log;
    log.fold(monitorDet(446'000'000, 40), 0);
    log.fold(monitorDet(446'000'000, 40), 10);
    log.fold(monitorDet(446'025'000, 12), 0);
    log.fold(monitorDet(446'025'000, 12), 10);
    log.fold(monitorDet(446'050'000, 3), 0);
    log.fold(monitorDet(446'150'000, 20), 1);
    log.fold(monitorDet(446'150'000, 20), 1.5);
    // With a 25 dB skirt the 12 dB carrier goes, being 28 dB under the 40 dB one 25 kHz away,
    // while the 20 dB carrier stays. A skirt of 0 turns that filter off.
    const std::vector<Case> cases = {
        {8, 0ns, 25, 2, 1, 0, 1}, {8, 0ns, 0, 3, 1, 0, 0},   {0, 0ns, 0, 4, 0, 0, 0},
        {8, 2s, 25, 1, 1, 1, 1},  {50, 0ns, 25, 0, 4, 0, 0},
    };
    for (const Case& c : cases) {
        MonitorOptions o = band(446'000'000, 446'200'000);
        o.minSNR = c.minSNR;
        o.minHold = c.minHold;
        o.skirtDb = c.skirtDb;
        const auto f = filterMonitorCarriers(log, o);
        EXPECT_EQ(f.kept.size(), c.kept) << c.minSNR << " " << c.skirtDb;
        EXPECT_EQ(f.weak, c.weak);
        EXPECT_EQ(f.brief, c.brief);
        EXPECT_EQ(f.skirt, c.skirt);
    }
    MonitorOptions o = band(446'000'000, 446'200'000);
    o.minHold = 2s;
    EXPECT_EQ(hiddenReasons(1, 1, 1, o), "1 below 8 dB, 1 held under 2 s, 1 skirt of a stronger carrier");
    EXPECT_EQ(hiddenReasons(0, 0, 3, o), "3 skirts of a stronger carrier");
}

TEST(Monitor, ActivityOnAirAndClock) {
    MonitorCarrier c;
    // The 16 s split into eight slices of 2 s. Hits at 0 and 1 fill the first, and the one at 2
    // half fills the second. The hit at 15.9 alone would give the last slice 0.5, so its 1 shows
    // that a hit at or past the end is counted there too.
    c.hits = {0, 1, 2, 15.9, 16, 100, -1};
    // 16 s watched, 1 row a second: a full eighth is 2 hits.
    EXPECT_EQ(c.activity(16, 1), (std::array<double, 8>{1, 0.5, 0, 0, 0, 0, 0, 1}));
    // Without a row rate there is no full count to divide by, so a slice with a hit reads 1; a
    // watch of zero length gives zeros all through.
    EXPECT_EQ(c.activity(16, 0), (std::array<double, 8>{1, 1, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(c.activity(0, 1), (std::array<double, 8>{}));

    EXPECT_FALSE(c.onAirSeconds());
    c.firstS = 2;
    c.lastS = 12;
    c.looks = 30;
    c.looksPossible = 120;
    EXPECT_EQ(*c.onAirSeconds(), 3); // seen in a quarter of the rows up to its last sighting
    c.looks = 120;
    EXPECT_EQ(*c.onAirSeconds(), 10); // never more than it was held
    EXPECT_EQ(onAirCell(c), "10");
    c.looks = 1;
    EXPECT_EQ(onAirCell(c), "<1");

    // Rounding comes before the split into minutes, so 59.6 turns into 1:00 and not 0:60. Negative
    // times clamp to zero, and minutes run past 59 without an hours field.
    for (const auto& [s, want] : std::vector<std::pair<double, std::string>>{
             {59.6, "1:00"}, {0, "0:00"}, {-3, "0:00"}, {61.49, "1:01"}, {3600, "60:00"}}) {
        EXPECT_EQ(mmss(s), want) << s;
    }
    EXPECT_EQ(forPhrase(60s), "1 min");
    EXPECT_EQ(forPhrase(61s), "1 min 1 s");
    EXPECT_EQ(forPhrase(std::chrono::duration<double>(59.5)), "1 min");
    EXPECT_EQ(forPhrase(90s), "1 min 30 s");
}

TEST(Monitor, FailureTexts) {
    const ui::Style st;
    // A status detail takes precedence over the error's message, which the last case falls back
    // on, with its code in brackets.
    struct Case {
        std::string code, detail;
        std::vector<std::string> parts;
        std::string want;
    };
    // The code picks the advice added after the text. INVALID_ARGUMENT has three endings: the two
    // halves if the band has parts, nothing if the detail already mentions corv scan, and
    // otherwise a pointer to corv scan.
    const std::vector<Case> cases = {
        {"", "ended", {}, "ended"},
        {"DEVICE_BUSY",
         "app has it",
         {},
         "app has it. corv monitor --take-over watches anyway, and hands the radio back afterwards"},
        {"INVALID_ARGUMENT",
         "too wide",
         {"gmrs-462", "gmrs-467"},
         "too wide. Watch one half at a time: corv monitor gmrs-462 or corv monitor gmrs-467"},
        {"INVALID_ARGUMENT", "too wide; corv scan sweeps it", {}, "too wide; corv scan sweeps it"},
        {"INVALID_ARGUMENT", "too wide", {}, "too wide. corv scan sweeps a span too wide for one capture"},
        {"FREQ_OUT_OF_RANGE", "no", {}, "no. corv devices lists what is here and what it can tune"},
        {"INTERNAL", "", {}, "from the message [INTERNAL]"},
    };
    for (const Case& c : cases) {
        v1::Job j;
        j.set_status_detail(c.detail);
        j.mutable_error()->set_code(c.code);
        j.mutable_error()->set_message("from the message");
        EXPECT_EQ(monitorFailure(j, st, c.parts), c.want) << c.code;
    }
}

// app holds pointers to the two streams beside it, so an instance has to stay where it was built:
// after a move they would still point at the old object's streams.
struct Captured {
    std::ostringstream out, err;
    App app;
    Captured() {
        app.Stdout = &out;
        app.Stderr = &err;
    }
};

TEST(Monitor, ReportTalliesWhatTheFiltersHid) {
    MonitorLog log;
    // fold hands back the carrier it filled. Marking it as announced at 446.060 MHz, 2.5 kHz below
    // the frequency the table prints, sets up the note about strongest readings checked further
    // down.
    MonitorCarrier& a = log.fold(monitorDet(446'062'500, 8, 12500, "det_am", 10, 100), 1);
    a.announced = true;
    a.announcedHz = 446'060'000;
    log.fold(monitorDet(446'062'500, 40, 12500, "det_am", 140, 150), 15);
    log.fold(monitorDet(446'087'500, 10, 12500, "det_skirt"), 5); // 20 dB under its 25 kHz neighbour
    log.fold(monitorDet(446'150'000, 3, 12500, "det_weak"), 5);
    const MonitorOptions o = band(446'000'000, 446'200'000);

    Captured c;
    printMonitorReport(c.app, o, log, 15);
    EXPECT_NE(c.out.str().find("446.0625 MHz"), std::string::npos) << c.out.str();
    EXPECT_NE(c.out.str().find("ACTIVITY (15 s)"), std::string::npos) << c.out.str();
    EXPECT_EQ(c.out.str().find("446.0875"), std::string::npos);
    const std::string err = c.err.str();
    EXPECT_EQ(err.rfind("\n", 0), 0u) << err; // a blank line after the live lines
    EXPECT_NE(err.find("1 carrier over 15 s; strongest "), std::string::npos) << err;
    EXPECT_NE(err.find("frequencies are each carrier's strongest reading"), std::string::npos);
    // Both limits have to be zeroed in the suggested command: with --min-snr 0 alone the skirt
    // filter would still hide 446.0875 MHz.
    EXPECT_NE(err.find("2 carriers not shown (1 below 8 dB, 1 skirt of a stronger carrier); corv monitor "
                       "446..446.2 --min-snr 0 --skirt-db 0\n"),
              std::string::npos)
        << err;

    Captured j;
    j.app.JSON = true;
    ASSERT_FALSE(printMonitorJSON(j.app, o, log, 16));
    // An ordered parse keeps the keys as printed, where the default json type would sort them. It
    // also takes the output as one value, so a second row for a hidden carrier would make it
    // throw.
    const auto row = nlohmann::ordered_json::parse(j.out.str());
    std::vector<std::string> keys;
    for (const auto& item : row.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"detection_id", "center_hz", "channel", "first_s", "held_s",
                                              "on_air_s", "looks", "looks_possible", "peak_snr_db",
                                              "bandwidth_hz", "on_air_slices"}));
    EXPECT_EQ(row["held_s"], 14.0);
    EXPECT_EQ(row["on_air_s"], 14.0); // 140 of 150 rows by 15 s, capped at the 14 s held
    EXPECT_EQ(row["on_air_slices"].size(), 8u);

    Captured none;
    MonitorOptions strict = o;
    strict.minSNR = 50;
    printMonitorReport(none.app, strict, log, 15);
    EXPECT_EQ(none.out.str(), "");
    EXPECT_EQ(none.err.str(),
              "3 carriers heard, all filtered out (3 below 50 dB)\n"
              "drop the filters to see them: corv monitor 446..446.2 --min-snr 0 --skirt-db 0\n");
    Captured quiet;
    printMonitorReport(quiet.app, o, MonitorLog{}, 90);
    EXPECT_EQ(quiet.err.str(), "nothing heard on 446..446.2 in 1 min 30 s\n");
}

TEST(Monitor, OtherJobsDetectionsStayOutOfTheLog) {
    tools::testing::VerbHarness h([](v1::GetStateResponse& s) { s.add_devices()->set_device_id("dev_1"); });
    tools::testing::WatchedLines lines;
    std::ostream err(&lines);
    h.app.Stderr = &err;
    auto& vs = h.begin();
    MonitorOptions o = band(446'000'000, 446'200'000);
    o.minSNR = 0;
    v1::TelemetryMsg other;
    *other.mutable_detection() = monitorDet(445'937'500, 30, 12500, "det_other");
    v1::TelemetryMsg ours;
    *ours.mutable_detection() = monitorDet(446'062'500, 20, 12500, "det_ours");
    h.fake.telemetry(other); // another job's capture, outside the watched range, sent first
    h.fake.telemetry(ours);
    // runMonitor blocks until the job ends, so another thread ends it, and not before det_ours has
    // shown up in the live lines; ended sooner, the run could close with an empty log.
    std::jthread ender([&] {
        lines.waitFor("446.0625 MHz");
        auto j = h.fake.jobs().front();
        j.set_state(v1::COMPLETED);
        h.fake.job(j);
    });
    ASSERT_FALSE(runMonitor(h.ctx, vs, o));
    ender.join();
    const auto starts = h.fake.jobStarts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].monitor().range().max_hz(), 446'200'000u);
    EXPECT_EQ(starts[0].monitor().duration_ms(), 0);
    EXPECT_NE(h.out.str().find("446.0625 MHz"), std::string::npos) << h.out.str();
    EXPECT_EQ(h.out.str().find("445.9375"), std::string::npos) << h.out.str();
    EXPECT_EQ(lines.text().find("445.9375"), std::string::npos) << lines.text();
    EXPECT_NE(lines.text().find("1 carrier over "), std::string::npos) << lines.text();
}

TEST(Monitor, UsageRefusals) {
    // No daemon listens at this path, so an attempt to connect would not end in the usage status.
    const std::map<std::string, std::string> env = {{"CORVANE_SOCKET", "/nonexistent/corvane.sock"}};
    for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"monitor", "nowhere"}, "and no band called \"nowhere\"; check with: corv bands"},
             {{"monitor", "gmrs-462", "--for", "soon"}, "--for "},
             {{"monitor", "gmrs-462", "--min-hold", "1d"}, "--min-hold"},
             {{"monitor", "gmrs-462", "--min-snr", "x"}, "--min-snr"},
         }) {
        const auto r = testing::runCorv(args, env);
        EXPECT_EQ(r.status, kExitUsage) << args.back() << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
}

} // namespace
} // namespace corvane::tools::cli
