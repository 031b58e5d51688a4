/*
 * Follows a band sweep from request to result. Sweep turns a band, or a group of bands, into
 * frequency ranges and a scan request, and finds the scan's identifier in the finished job.
 * SweepProgress reads the job's status text, SweepResult filters, orders and names the detections,
 * and SweepOutcome picks what to show from the job's state and the scan. The tests share the bands
 * from sweepBands() and choose them by position, so the order of that vector matters.
 */
#include "CorvaneClient/Readings/Sweep.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;

using corvane::app::testing::kLocaleSet;

// Bands built here differ only in name, aliases and edges unless a test adds channels or parts.
Band nfmBand(std::string name, std::vector<std::string> aliases, uint64_t lo, uint64_t hi) {
    Band b;
    b.name = std::move(name);
    b.aliases = std::move(aliases);
    b.minHz = lo;
    b.maxHz = hi;
    b.mode = "NFM";
    b.bandwidthHz = 12500;
    b.stepHz = 12500;
    return b;
}

// Two plain bands, one with a channel plan, a group of both and a group naming nothing known.
std::vector<Band> sweepBands() {
    Band marine = nfmBand("VHF marine", {"marine"}, 156000000, 162025000);
    marine.channels.push_back({"Ch 16", {"16"}, 156800000, "", 0, "", ""});
    Band twoMetre = nfmBand("2 m", {"2m"}, 144000000, 146000000);
    Band group = nfmBand("VHF", {"vhf"}, 144000000, 162025000);
    // Parts are matched against names and aliases without regard to case: "2M" finds the alias
    // "2m" and "VHF Marine" the name "VHF marine". A part that matches nothing is skipped.
    group.parts = {"2M", "VHF Marine", "nowhere"};
    Band lost = nfmBand("Lost", {"lost"}, 400000000, 401000000);
    lost.parts = {"nowhere"};
    return {marine, twoMetre, group, lost};
}

TEST(SweepTest, SpanAndRangesOfAGroup) {
    const auto bands = sweepBands();
    // The span runs from the lowest edge of the members to the highest and takes in the gap from
    // 146 to 156 MHz, while ranges() keeps the members apart. The 2 m range comes first although
    // marine stands first in the band list.
    EXPECT_EQ(Sweep::span(bands[2], bands), (HzRange{144000000, 162025000}));
    EXPECT_EQ(Sweep::ranges(bands[2], bands),
              (std::vector<HzRange>{{144000000, 146000000}, {156000000, 162025000}}));
    EXPECT_EQ(Sweep::span(bands[3], bands), (HzRange{400000000, 401000000})); // its own edges
    EXPECT_EQ(Sweep::ranges(bands[3], bands), (std::vector<HzRange>{{400000000, 401000000}}));
    EXPECT_EQ(Sweep::ranges(bands[0], bands), (std::vector<HzRange>{{156000000, 162025000}}));

    // A group is requested as one range over its whole span, gap included, so the scan can report
    // signals that belong to no member; SweepResult drops those later.
    const auto request = Sweep::request(bands[2], bands, "rtl_1");
    ASSERT_TRUE(request.has_scan());
    const auto& c = request.scan();
    EXPECT_EQ(c.range().min_hz(), 144000000u);
    EXPECT_EQ(c.range().max_hz(), 162025000u);
    // Step, dwell and gain are left unset; a plain protobuf number reads as zero in that case.
    EXPECT_EQ(c.step_hz(), 0u);
    EXPECT_EQ(c.dwell_ms(), 0u);
    EXPECT_TRUE(c.once());
    EXPECT_TRUE(c.take_over());
    EXPECT_EQ(c.device_id(), "rtl_1");
    EXPECT_FALSE(c.has_gain());
    EXPECT_TRUE(c.gains().empty());
}

TEST(SweepTest, ScanIdentifier) {
    v1::Job job;
    EXPECT_FALSE(Sweep::scanID(job));
    for (const char* uri :
         {"corv://recordings/rec_1", "corv://scans/", "corv://scans/scan_2", "corv://scans/scan_3"}) {
        job.add_result_uris(uri);
    }
    // The recording is passed over, as is the scan address with nothing after the slash. Of the
    // two usable scans the first one wins.
    EXPECT_EQ(Sweep::scanID(job), "scan_2");
}

TEST(SweepTest, Progress) {
    ASSERT_TRUE(kLocaleSet);
    struct Case {
        const char* detail;
        std::optional<int64_t> steps;
        std::optional<int64_t> step;
        std::optional<int64_t> found;
    };
    // The expected values are the step total, the current step and the number found. Runs of
    // spaces, slashes and commas count as one separator, and a leading plus is accepted. Words are
    // matched with their case, and a number must fill its whole token and fit in 64 bits. One
    // token that doesn't fit voids all three values: "step 3/12, two found" yields nothing, not
    // even the 3 and the 12.
    const std::vector<Case> cases = {
        {"sweeping 12 steps", 12, std::nullopt, std::nullopt},
        {"sweeping 1 step", 1, std::nullopt, std::nullopt},
        {"  sweeping   +12 steps ", 12, std::nullopt, std::nullopt},
        {"step 3/12, 2 found", 12, 3, 2},
        {"step 3/12 2 found", 12, 3, 2},
        {"step 3//12,, 2 found", 12, 3, 2},
        {"starting", {}, {}, {}},
        {"Sweeping 12 steps", {}, {}, {}},
        {"sweeping 12 hops", {}, {}, {}},
        {"sweeping 12x steps", {}, {}, {}},
        {"sweeping 99999999999999999999 steps", {}, {}, {}},
        {"step 3/12, two found", {}, {}, {}},
        {"step 3, 2 found", {}, {}, {}},
        {"step 3/12/4, 2 found", {}, {}, {}},
        {"", {}, {}, {}},
    };
    const Band marine = sweepBands()[0];
    for (const auto& c : cases) {
        const SweepProgress p(c.detail);
        EXPECT_EQ(p.steps, c.steps) << c.detail;
        EXPECT_EQ(p.step, c.step) << c.detail;
        EXPECT_EQ(p.found, c.found) << c.detail;
        // Text that could not be read is shown unchanged, including the empty text.
        if (!c.steps) {
            EXPECT_EQ(p.words(marine), c.detail);
        }
    }
    // The words give the total, not the current step, and a total of one takes the singular.
    EXPECT_EQ(SweepProgress("sweeping 12 steps").words(marine), "Sweeping VHF marine, 12 steps\u2026");
    EXPECT_EQ(SweepProgress("step 1/1, 0 found").words(marine), "Sweeping VHF marine, 1 step\u2026");
}

v1::Detection detection(uint64_t hz, double snr) {
    v1::Detection d;
    d.set_center_hz(hz);
    d.set_snr_db(snr);
    d.set_bandwidth_hz(11000);
    d.set_looks(3);
    d.set_looks_possible(4);
    return d;
}

TEST(SweepTest, HitsAndCoverage) {
    ASSERT_TRUE(kLocaleSet);
    const auto bands = sweepBands();
    v1::Scan scan;
    *scan.add_detections() = detection(145500050, 12);
    *scan.add_detections() = detection(150000000, 40); // inside the group's span, in no member
    *scan.add_detections() = detection(156802000, 20); // Ch 16
    *scan.add_detections() = detection(145500049, 12); // same SNR: stays after the first
    *scan.add_detections() = detection(144000000, 30); // on the edge
    scan.mutable_covered()->set_min_hz(144000000);
    scan.mutable_covered()->set_max_hz(162025000 - 800);
    const SweepResult result(scan, bands[2], bands);
    // Five detections give four hits: 150 MHz falls in the gap between the members and is dropped
    // although it is the strongest. The rest are ordered by falling SNR, 30, 20, 12, 12, and equal
    // ones keep the scan's order.
    ASSERT_EQ(result.hits.size(), 4u);
    EXPECT_EQ(result.hits[0].hz, 144000000u);
    EXPECT_EQ(result.hits[1].name, "Ch 16");
    EXPECT_EQ(result.hits[1].channelHz, 156800000u);
    // A hit on a known channel tunes to the channel's listed frequency, not to the measured centre
    // 2 kHz above it.
    EXPECT_EQ(result.hits[1].tuneHz(), 156800000u);
    EXPECT_EQ(result.hits[1].label(), "Ch 16");
    EXPECT_EQ(result.hits[1].looks, 3u);
    EXPECT_EQ(result.hits[1].looksPossible, 4u);
    EXPECT_EQ(result.hits[1].bandwidthHz, 11000u);
    EXPECT_EQ(result.hits[2].hz, 145500050u);
    // Without a channel the centre is rounded to the nearest 100 Hz, halves upwards: 145500050
    // becomes 145500100, while 145500049 becomes 145500000.
    EXPECT_EQ(result.hits[2].tuneHz(), 145500100u);
    EXPECT_EQ(result.hits[2].label(), "145.500 MHz"); // the words of its tuning frequency
    EXPECT_EQ(result.hits[3].tuneHz(), 145500000u);
    EXPECT_EQ(result.hits[3].label(), "145.500 MHz");
    // The identifier is the measured centre, so two hits with the same label can still be told
    // apart.
    EXPECT_EQ(result.hits[3].id(), 145500049u);

    EXPECT_EQ(result.covered, (HzRange{144000000, 162024200}));
    EXPECT_FALSE(result.coverageWords(bands[2], bands)); // 800 Hz short of the top
    // A shortfall of 2000 Hz is reported, whereas the 800 Hz above was small enough to pass as
    // full coverage.
    scan.mutable_covered()->set_max_hz(162025000 - 2000);
    EXPECT_EQ(SweepResult(scan, bands[2], bands).coverageWords(bands[2], bands),
              "covered 144.000 MHz to 162.023 MHz of the 144.000 MHz to 162.025 MHz asked for");
    scan.mutable_covered()->set_min_hz(150000000);
    scan.mutable_covered()->set_max_hz(150000000);
    // A covered range whose ends are equal counts as no coverage at all.
    EXPECT_FALSE(SweepResult(scan, bands[2], bands).covered);

    // A group naming no known band filters by its own edges.
    v1::Scan far;
    *far.add_detections() = detection(400500000, 9);
    *far.add_detections() = detection(145500000, 9);
    EXPECT_EQ(SweepResult(far, bands[3], bands).hits.size(), 1u);
}

TEST(SweepTest, Outcomes) {
    const auto bands = sweepBands();
    const Band& marine = bands[0];
    v1::Scan clean;
    *clean.add_detections() = detection(145500000, 9); // outside the band
    v1::Scan heard;
    *heard.add_detections() = detection(156800000, 20);

    // One job serves all the cases and only its state changes, so the same status text turns up as
    // progress while running and as the reason when failed.
    v1::Job job;
    job.set_status_detail("step 2/6, 1 found");
    struct Case {
        v1::JobState state;
        std::optional<v1::Scan> scan;
        std::optional<SweepOutcome> outcome;
    };
    // The scan matters only once the job is completed: a degraded job is still running and a
    // cancelled one stays cancelled, even with detections at hand. Completed without a scan gives
    // no outcome yet. A scan whose detections all lie outside the band counts as empty. States
    // that are unspecified or unknown, such as 42, give no outcome.
    const std::vector<Case> cases = {
        {v1::RUNNING, std::nullopt, SweepOutcome{SweepOutcome::Running{SweepProgress("step 2/6, 1 found")}}},
        {v1::DEGRADED, heard, SweepOutcome{SweepOutcome::Running{SweepProgress("step 2/6, 1 found")}}},
        {v1::COMPLETED, std::nullopt, std::nullopt},
        {v1::COMPLETED, clean, SweepOutcome{SweepOutcome::Empty{SweepResult(clean, marine, bands)}}},
        {v1::COMPLETED, heard, SweepOutcome{SweepOutcome::Found{SweepResult(heard, marine, bands)}}},
        {v1::CANCELLED, heard, SweepOutcome{SweepOutcome::Cancelled{}}},
        {v1::FAILED, std::nullopt, SweepOutcome{SweepOutcome::Failed{"step 2/6, 1 found"}}},
        {v1::JOB_STATE_UNSPECIFIED, heard, std::nullopt},
        {static_cast<v1::JobState>(42), heard, std::nullopt},
    };
    for (const auto& c : cases) {
        job.set_state(c.state);
        EXPECT_EQ(SweepOutcome::from(job, c.scan, marine, bands), c.outcome) << c.state;
    }
    job.set_state(v1::FAILED);
    // With the status text gone, the reason comes from the error: first only its code is there,
    // then a message, which is preferred to the code. With neither, the outcome is still a
    // failure, with an empty reason.
    job.clear_status_detail();
    job.mutable_error()->set_code("UNAVAILABLE");
    EXPECT_EQ(SweepOutcome::from(job, std::nullopt, marine, bands),
              SweepOutcome{SweepOutcome::Failed{"UNAVAILABLE"}});
    job.mutable_error()->set_message("the radio went away");
    EXPECT_EQ(SweepOutcome::from(job, std::nullopt, marine, bands),
              SweepOutcome{SweepOutcome::Failed{"the radio went away"}});
    job.clear_error();
    EXPECT_EQ(SweepOutcome::from(job, std::nullopt, marine, bands), SweepOutcome{SweepOutcome::Failed{""}});
    EXPECT_EQ(std::string(SweepResult::emptyWords),
              "Nothing on the air right now; repeaters and towers key up briefly");
}

} // namespace
} // namespace corvane::app
