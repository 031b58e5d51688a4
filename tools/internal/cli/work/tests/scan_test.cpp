/*
 * Checks the scan verb: the rows, cells and notes made from a finished scan, the texts for empty
 * and failed sweeps, the flags it refuses, and whole runs against a fake daemon. The pure
 * functions get a Scan built by hand. In the whole runs runScan waits for its job, so a second
 * thread has to end the job or ask for a stop, after which, unless the job failed, the scan the
 * daemon kept is fetched and printed. ScanRun supplies that fake scan and the waiting.
 */
#include "TestApp.hpp"
#include "VerbHarness.hpp"
#include "WatchedLines.hpp"
#include "internal/cli/work/ScanCommand.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace corvane::tools::cli {
namespace {

namespace v1 = corvane::v1;
using namespace std::chrono_literals;

// Eight of eight looks by default, so a detection counts as steady unless a test says otherwise.
v1::Detection scanDet(uint64_t hz, double snr, uint32_t bw = 12500, uint32_t looks = 8,
                      uint32_t possible = 8) {
    v1::Detection d;
    d.set_center_hz(hz);
    d.set_snr_db(snr);
    d.set_bandwidth_hz(bw);
    d.set_looks(looks);
    d.set_looks_possible(possible);
    return d;
}

ScanOptions range(uint64_t lo, uint64_t hi, std::string input = "") {
    ScanOptions o;
    o.minHz = lo;
    o.maxHz = hi;
    o.rangeInput = std::move(input);
    return o;
}

std::vector<uint64_t> freqs(const std::vector<v1::Detection>& rows) {
    std::vector<uint64_t> out;
    for (const auto& d : rows) {
        out.push_back(d.center_hz());
    }
    return out;
}

TEST(Scan, RowsDropOnlyBelowTheFilterAndSortStably) {
    v1::Scan scan;
    *scan.add_detections() = scanDet(146'520'000, 12);
    *scan.add_detections() = scanDet(144'390'000, 3);
    *scan.add_detections() = scanDet(145'000'000, 12);
    *scan.add_detections() = scanDet(147'000'000, 30);
    struct Case {
        double minSNR;
        bool bySNR;
        std::vector<uint64_t> want;
    };
    // The filter is inclusive: at 12 both 12 dB rows stay. They sit in the scan as 146.52 then
    // 145, so sorting by strength must leave 146.52 first, while sorting by frequency turns them
    // round.
    const std::vector<Case> cases = {
        {0, false, {144'390'000, 145'000'000, 146'520'000, 147'000'000}},
        {10, false, {145'000'000, 146'520'000, 147'000'000}},
        {12, true, {147'000'000, 146'520'000, 145'000'000}}, // equal SNRs keep the daemon's order
        {-5, true, {147'000'000, 146'520'000, 145'000'000, 144'390'000}},
        {31, false, {}},
    };
    for (const Case& c : cases) {
        ScanOptions o = range(144'000'000, 148'000'000);
        o.minSNR = c.minSNR;
        o.sortBySNR = c.bySNR;
        EXPECT_EQ(freqs(scanRows(scan, o)), c.want) << c.minSNR << " " << c.bySNR;
    }
}

TEST(Scan, CellsAndPhrases) {
    v1::Scan scan;
    scan.set_resolution_hz(938);
    // A width below the scan's 938 Hz resolution cannot be measured, so the cell gives the bound;
    // with neither known it gives a dash.
    EXPECT_EQ(widthCell(scanDet(1, 0, 500), scan), "under 938 Hz");
    EXPECT_EQ(widthCell(scanDet(1, 0, 12500), scan), "12.500 kHz");
    scan.set_resolution_hz(0);
    EXPECT_EQ(widthCell(scanDet(1, 0, 0), scan), "-");

    EXPECT_EQ(bandCell(scanDet(146'520'000, 0)), "2 m amateur (calling)");
    EXPECT_EQ(bandCell(scanDet(162'550'000, 0)), "NOAA weather (wx1)");
    EXPECT_EQ(bandCell(scanDet(145'000'000, 0)), "2 m amateur");
    EXPECT_EQ(bandCell(scanDet(1'000, 0)), "-");

    EXPECT_EQ(floorPhrase(scan), "");
    // NaN and infinity must go before any sort, since NaN has no place in an ordering. That leaves
    // -120, -110, -100 and -90, where index 4 / 2 = 2 picks -100.
    for (double f : std::vector<double>{-120.0, NAN, -100.0, INFINITY, -110.0, -90.0}) {
        scan.add_noise_floor()->set_floor_dbfs(f);
    }
    EXPECT_EQ(floorPhrase(scan), ", floor -100 dBFS"); // the upper middle of four finite values
    scan.set_resolution_hz(938);
    EXPECT_EQ(floorPhrase(scan), ", floor -100 dBFS per 938 Hz bin");

    // Three decimals first, then trailing zeros go: 0.0004 becomes 0.000 and then 0. 446.0625 is
    // exact in binary and so a true tie, which rounds to the even digit, 446.062.
    for (const auto& [mhz, want] : std::vector<std::pair<double, std::string>>{
             {146.52, "146.52"}, {144, "144"}, {0.0004, "0"}, {446.0625, "446.062"}, {162.55, "162.55"}}) {
        EXPECT_EQ(trimZeros(mhz), want) << mhz;
    }
}

TEST(Scan, NotesAboutThinRowsAndShortCoverage) {
    // 3 of 8 looks is under half and gets named; 4 of 8 is exactly half and does not. One possible
    // look or none is too little to judge by, so 0/1 and 0/0 stay out as well.
    const std::vector<v1::Detection> rows = {
        scanDet(144'100'000, 9, 12500, 3, 8), scanDet(144'200'000, 9, 12500, 4, 8),
        scanDet(144'300'000, 9, 12500, 0, 1), scanDet(144'400'000, 9, 12500, 0, 0)};
    EXPECT_EQ(unconfirmedNote(rows),
              "seen by fewer than half the looks, so a burst or the floor moving rather "
              "than a carrier that stayed: 144.100 MHz (3/8). A longer dwell settles it.\n");
    EXPECT_EQ(unconfirmedNote({rows[1], rows[2]}), "");

    const ScanOptions o = range(144'000'000, 148'000'000);
    v1::Scan scan;
    EXPECT_EQ(coverageNote(scan, o), "");
    // Up to 1000 Hz short at an end passes without a note; 1001 Hz does not.
    scan.mutable_covered()->set_min_hz(144'001'000);
    scan.mutable_covered()->set_max_hz(147'999'000);
    EXPECT_EQ(coverageNote(scan, o), "");
    scan.mutable_covered()->set_min_hz(144'001'001);
    EXPECT_EQ(coverageNote(scan, o),
              "covered 144.001 MHz to 147.999 MHz of the 144.000 MHz to 148.000 MHz asked for\n");
    // An empty span, with both ends equal, says nothing about coverage, so the note is dropped.
    scan.mutable_covered()->set_max_hz(144'001'001);
    EXPECT_EQ(coverageNote(scan, o), "");
}

TEST(Scan, EmptyScansSayWhyAndHowToLookAgain) {
    std::ostringstream out, err;
    App app;
    app.Stdout = &out;
    app.Stderr = &err;
    ScanOptions o = range(144'000'000, 148'000'000, "144M..148M");
    o.minSNR = 10;
    v1::Scan scan;
    // All three lie under the 10 dB filter, so the text speaks of the filter and repeats the
    // command with the range as typed. With no detections at all, further down, it suggests a
    // longer dwell.
    for (double snr : {3.0, 5.0, 9.0}) {
        *scan.add_detections() = scanDet(145'000'000, snr);
    }
    scan.add_noise_floor()->set_floor_dbfs(-100);
    printScan(app, scan, {}, o);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "3 signals below 10 dB, so nothing to show, floor -100 dBFS\n"
                         "drop the filter to see them: corv scan 144M..148M\n");

    err.str("");
    scan.clear_detections();
    // A band name takes precedence over the typed range, which is still set here.
    o.bandName = "2m";
    printScan(app, scan, {}, o);
    EXPECT_EQ(err.str(), "nothing stood above the noise floor, floor -100 dBFS\n"
                         "a longer look finds weaker signals: corv scan --band 2m --dwell 1000\n");
    o.bandName.clear();
    o.rangeInput = "2 m amateur";
    EXPECT_EQ(scanArg(o), "2 m amateur");
    o.rangeInput.clear();
    EXPECT_EQ(scanArg(o), "144..148");
}

TEST(Scan, FailuresAndScanIDs) {
    const ui::Style st;
    struct Case {
        std::string code, detail, message, want;
    };
    // The detail comes first and the message fills in when it is empty. Known codes add advice,
    // INTERNAL adds itself in brackets, and an empty code adds nothing; an escape byte is shown as
    // U+FFFD.
    const std::vector<Case> cases = {
        {"", "swept nothing", "", "swept nothing"},
        {"NO_DEVICE", "no radio", "", "no radio. corv devices lists what is here and what it can tune"},
        {"BLIND_SPOT", "", "inside the DC spike",
         "inside the DC spike. corv spectrum draws that span instead, DC spike and all"},
        {"DEVICE_BUSY", "app has it", "",
         "app has it. corv scan --take-over sweeps anyway, and hands the radio back afterwards"},
        {"INTERNAL", "broke \x1b[2J", "", "broke \uFFFD[2J [INTERNAL]"},
    };
    for (const Case& c : cases) {
        v1::Job j;
        j.set_status_detail(c.detail);
        j.mutable_error()->set_code(c.code);
        j.mutable_error()->set_message(c.message);
        EXPECT_EQ(scanFailure(j, st), c.want) << c.code;
    }

    v1::Job j;
    EXPECT_EQ(scanIDOf(j).error().message(), "the daemon named no scan");
    // A scans URI with nothing after the slash names no scan, so the search must go on past it;
    // the error lists what was found. A later, complete URI is then used.
    j.add_result_uris("corv://scans/");
    j.add_result_uris("corv://records/x");
    EXPECT_EQ(scanIDOf(j).error().message(),
              "the daemon named no scan, only corv://scans/, corv://records/x");
    j.add_result_uris("corv://scans/scan_01");
    EXPECT_EQ(*scanIDOf(j), "scan_01");
}

TEST(Scan, GainElementsOfTheRadioItRanOn) {
    v1::GetStateResponse state;
    auto* a = state.add_devices();
    a->set_device_id("dev_a");
    a->add_gain_elements()->set_name("LNA");
    a->add_gain_elements()->set_name("VGA");
    auto* b = state.add_devices();
    b->set_device_id("dev_b");
    b->add_gain_elements()->set_name("TUNER");
    v1::Scan scan;
    scan.add_gains()->set_element("tuner");
    // With no radio named by the caller or the scan, the gains decide, ignoring case: tuner fits
    // TUNER on dev_b, which has one element.
    EXPECT_EQ(scanGainElements(state, "", scan).size(), 1);
    EXPECT_EQ(scanGainElements(state, "dev_a", scan).size(), 2); // the named radio, whatever the gains say
    // A radio named in the scan but absent from the state gives nothing, although tuner would
    // still fit dev_b: matching by gains is just for scans that name no radio.
    scan.mutable_config()->set_device_id("dev_gone");
    EXPECT_EQ(scanGainElements(state, "", scan).size(), 0);
    scan.mutable_config()->clear_device_id();
    scan.add_gains()->set_element("VGA");
    EXPECT_EQ(scanGainElements(state, "", scan).size(), 0); // two gains match no radio whole
}

TEST(Scan, UsageRefusalsComeBeforeAnyDial) {
    // Nothing listens here, so a connection attempt would end in a status other than kExitUsage.
    const std::map<std::string, std::string> env = {{"CORVANE_SOCKET", "/nonexistent/corvane.sock"}};
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"scan", "2m", "--band", "2m"}, "give a range or --band, not both"},
        {{"scan"},
         "scan needs a range: corv scan 144M..148M, or corv scan --band 2m; check with: corv bands"},
        {{"scan", "nowhere"}, "and no band called \"nowhere\"; check with: corv bands"},
        {{"scan", "2m", "--sort", "size"}, "--sort must be freq or snr"},
        {{"scan", "2m", "--gain", "loud"}, "--gain "},
    };
    for (const Case& c : cases) {
        const auto r = testing::runCorv(c.args, env);
        EXPECT_EQ(r.status, kExitUsage) << c.args.back() << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// Holds the fake radio, job result and scan that a run needs. The constructor sets the callbacks
// before begin() is called, so they are in place when the job starts.
struct ScanRun : tools::testing::VerbHarness {
    ScanRun()
        : VerbHarness([](v1::GetStateResponse& s) {
              auto* d = s.add_devices();
              d->set_device_id("dev_1");
          }) {
        fake.onStartJob = [](grpc::ServerContext*, const v1::StartJobRequest&, v1::Job& j) {
            j.add_result_uris("corv://scans/scan_1");
            return std::nullopt;
        };
        // The 3 of 8 looks on the second detection are there to bring out the note on thin rows.
        fake.onGetScan = [](const std::string& id, v1::Scan& s) {
            s.set_scan_id(id);
            *s.add_detections() = scanDet(446'062'500, 30);
            *s.add_detections() = scanDet(446'162'500, 12, 12500, 3, 8);
            s.add_noise_floor()->set_floor_dbfs(-110);
            return grpc::Status::OK;
        };
    }
    // Waits for the job to be started (bounded only so that a broken run fails instead of hanging).
    bool started() const {
        for (int i = 0; i < 12000 && fake.count("StartJob") == 0; ++i) {
            std::this_thread::sleep_for(5ms);
        }
        return fake.count("StartJob") != 0;
    }
    // Waits for the job to be started, then ends it as given.
    void endJob(v1::JobState state, const std::string& detail) {
        // Without a started job the list could be empty, and front() on an empty list is
        // undefined.
        if (!started()) {
            return;
        }
        auto j = fake.jobs().front();
        j.set_state(state);
        j.set_status_detail(detail);
        fake.job(j);
    }
};

TEST(Scan, SweepPrintsTheCarriersTheDaemonFound) {
    ScanRun h;
    auto& vs = h.begin();
    const ScanOptions o = range(445'900'000, 446'300'000, "445.9M..446.3M");
    std::jthread ender([&] { h.endJob(v1::COMPLETED, "found 2"); });
    ASSERT_FALSE(runScan(h.ctx, vs, o));
    ender.join();
    const auto starts = h.fake.jobStarts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(starts[0].scan().once());
    EXPECT_EQ(starts[0].scan().range().min_hz(), 445'900'000u);
    EXPECT_NE(h.out.str().find("446.0625 MHz"), std::string::npos) << h.out.str();
    EXPECT_NE(h.err.str().find("sweeping 445.900 MHz to 446.300 MHz\n"), std::string::npos) << h.err.str();
    EXPECT_NE(h.err.str().find("2 signals, floor -110 dBFS\n"), std::string::npos) << h.err.str();
    EXPECT_NE(h.err.str().find("446.1625 MHz (3/8)"), std::string::npos);
    EXPECT_NE(h.err.str().find("  corv listen 446.062\n"), std::string::npos) << h.err.str();
}

TEST(Scan, FailedAndInterruptedSweeps) {
    {
        ScanRun h;
        auto& vs = h.begin();
        std::jthread ender([&] { h.endJob(v1::FAILED, "the radio is busy"); });
        const MaybeError e = runScan(h.ctx, vs, range(445'900'000, 446'300'000));
        ender.join();
        ASSERT_TRUE(e);
        EXPECT_EQ(findExit(*e)->code, 1);
        EXPECT_NE(e->message().find("the radio is busy"), std::string::npos) << e->message();
    }
    {
        ScanRun h;
        tools::testing::WatchedLines lines;
        std::ostream err(&lines);
        h.app.Stderr = &err;
        auto& vs = h.begin();
        // The stop waits for the sweeping line because a stop before the job exists could leave
        // nothing to cancel, and the CancelJob count below would then be 0.
        std::jthread stopper([&] {
            lines.waitFor("sweeping"); // the job has started
            h.stop.request_stop();
        });
        // An interrupted sweep is not an error: it returns none, says that it stopped early and
        // still prints the carriers kept.
        ASSERT_FALSE(runScan(h.ctx, vs, range(445'900'000, 446'300'000)));
        stopper.join();
        EXPECT_EQ(h.fake.count("CancelJob job_101"), 1u);
        EXPECT_NE(lines.text().find("stopped early: "), std::string::npos) << lines.text();
        EXPECT_NE(h.out.str().find("446.0625 MHz"), std::string::npos); // what the daemon kept is printed
    }
}

} // namespace
} // namespace corvane::tools::cli
