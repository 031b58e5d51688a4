#include "ImageCompare.hpp"
#include "Radio/BandRailView.hpp"
#include "RadioFixtures.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <filesystem>
#include <functional>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::HeldRadio;
using testing::OpenSession;
using testing::SessionHarness;

Band planBand(std::string name, uint64_t lo, uint64_t hi, size_t channels) {
    Band b;
    b.name = name;
    b.aliases = {name};
    b.minHz = lo;
    b.maxHz = hi;
    b.stepHz = 12'500;
    b.mode = "NFM";
    for (size_t i = 0; i < channels; ++i) {
        PlanChannel c;
        c.name = name + " " + std::to_string(i + 1);
        c.hz = lo + 1'000'000 + 300'000 * i;
        b.channels.push_back(c);
    }
    return b;
}

struct RailShots : ::testing::Test {
    HeldRadio radio;
    SessionHarness h;
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("corvane-rail-shots-" + std::to_string(::getpid()));
    const testing::ImageCompare compare = testing::imageCompare(CORVANE_TEST_REFERENCES);

    void TearDown() override { std::filesystem::remove_all(dir); }
    QImage grab(OpenSession& s) {
        BandRailView v(s);
        v.resize(900, 40);
        v.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&v));
        return v.grab().toImage();
    }
};

TEST_F(RailShots, TheBarWithChannelsHitsAndBookmarks) {
    OpenSession& s = h.open();
    s.f_.bands = {planBand("Low", 420'000'000, 430'000'000, 0), planBand("Mid", 440'000'000, 450'000'000, 12),
                  planBand("High", 450'500'000, 460'000'000, 0)};
    radio.hold(h, s, testing::tunerRadio(), 446'000'000, 2'400'000, 25'000, 600'000);
    std::filesystem::create_directories(dir);
    BookmarkStore store((dir / "bookmarks.json").string());
    store.load();
    for (uint64_t hz : {441'000'000, 441'030'000, 441'060'000, 448'250'000}) {
        store.add("Mark", hz, v1::NFM, 12'500);
    }
    s.store(Field::bookmarks, s.f_.bookmarks, store);
    SweepState sweep;
    sweep.row = s.f_.bands[1];
    SweepResult found;
    for (uint64_t hz : {443'400'000, 443'420'000, 449'000'000}) {
        SweepHit hit;
        hit.hz = hz;
        hit.snrDb = 14;
        found.hits.push_back(hit);
    }
    sweep.outcome = SweepOutcome{SweepOutcome::Found{found}};
    s.store(Field::sweep, s.f_.sweep, std::optional(sweep));
    h.settle();
    EXPECT_TRUE(compare.matches(grab(s), "rail_marks"));
}

TEST_F(RailShots, ACaptureWiderThanTheRange) {
    OpenSession& s = h.open();
    s.f_.bands = {planBand("Narrow", 445'800'000, 446'300'000, 0)};
    radio.hold(h, s, testing::tunerRadio(), 446'000'000, 2'400'000, 0, 200'000);
    EXPECT_TRUE(compare.matches(grab(s), "rail_wide_capture"));
}

TEST_F(RailShots, NoBand) {
    OpenSession& s = h.open();
    s.f_.bands = {};
    h.settle();
    EXPECT_TRUE(compare.matches(grab(s), "rail_no_band"));
}

} // namespace
} // namespace corvane::app
