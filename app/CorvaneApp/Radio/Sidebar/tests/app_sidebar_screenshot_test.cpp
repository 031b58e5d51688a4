/*
 * Compares pictures of the sidebar, and of the channel picker, with stored references. Each
 * sidebar shot puts a fresh session into one state through the fixture, then draws it in a new
 * view of fixed width. State is set before the view is built, so a picture shows a settled state
 * and not a change between two.
 */
#include "ImageCompare.hpp"
#include "Radio/Sidebar/PlanPickerView.hpp"
#include "Radio/Sidebar/SidebarList.hpp"
#include "SidebarFixture.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include <functional>

namespace corvane::app {
namespace {

using testing::OpenSession;

struct SidebarScreenshots : testing::SidebarFixture {
    const testing::ImageCompare compare = testing::imageCompare(CORVANE_TEST_REFERENCES);

    // The view lives only for this call: it is gone before the caller resets the session it was
    // built on.
    QImage grab(OpenSession& s, int height = 600) {
        settle();
        SidebarView v(s);
        v.resize(236, height);
        activate(v);
        QApplication::processEvents();
        return v.grab().toImage();
    }
    // A recording running on 446.1625 MHz.
    void recording(OpenSession& s) {
        v1::Job job;
        job.set_job_id("job_1");
        job.set_state(v1::RUNNING);
        job.mutable_record()->set_frequency_hz(446'162'500);
        job.mutable_record()->set_mode(v1::NFM);
        // The mirrored state is copied, extended and stored whole, so the job is added to whatever
        // live() set before it.
        MirrorState m = s.fields().state;
        m.jobs.push_back(job);
        s.store(Field::state, s.f_.state, m);
    }
};

TEST_F(SidebarScreenshots, TheSpineMatchesAndSweeps) {
    const struct {
        const char* name;
        std::function<void(SidebarScreenshots&, OpenSession&)> set;
    } shots[] = {
        {"sidebar_tuned_band_open",
         [](SidebarScreenshots& t, OpenSession& s) {
             // The tuned channel, widened away from its bookmark: "changed".
             t.live(s, channel(v1::NFM, 25'000), sink());
             // Hotspot is on the tuned 446.0625 MHz, saved by the fixture at 12.5 kHz against the
             // channel's 25 kHz. Both Repeater entries share 446.1625 MHz, the frequency being
             // recorded, so one recording meets two bookmarks.
             t.bookmarks(s, {{"Hotspot", 446'062'500}, {"Repeater", 446'162'500}, {"Repeater B", 446'162'500},
                             {"Odd one", 30'000'000}});
             t.recording(s);
         }},
        {"sidebar_fold_open",
         [](SidebarScreenshots& t, OpenSession& s) {
             t.live(s, channel(), sink());
             t.narrowRadio(s);
             s.setOutOfRangeExpanded(true);
         }},
        {"sidebar_matches",
         [](SidebarScreenshots& t, OpenSession& s) {
             t.live(s, channel(), sink());
             t.bookmarks(s, {{"2m calling", 146'520'000}});
             // Set on the session directly, so the shot need not wait for the pause that typing in
             // the filter field takes.
             s.setFilterQuery("2m");
         }},
        {"sidebar_no_matches",
         [](SidebarScreenshots& t, OpenSession& s) {
             t.live(s, channel(), sink());
             s.setFilterQuery("zzz");
         }},
        {"sidebar_sweep_running",
         [](SidebarScreenshots& t, OpenSession& s) {
             t.live(s);
             // Passing true leaves the expanded band alone; the ended sweeps below pass false,
             // which makes the fixture open the 2 m band so that their results show.
             t.sweep(s, {SweepOutcome::Running{SweepProgress("Sweeping 2 m amateur, 4 steps…")}}, true);
         }},
        {"sidebar_sweep_found",
         [](SidebarScreenshots& t, OpenSession& s) {
             t.live(s);
             // The second hit has no name and is listed by its frequency, with 11.6 rounded to 12
             // dB. Coverage ends at 146.9 MHz, short of the band's 148 MHz, so the partial range
             // is shown too.
             t.sweep(s,
                     {SweepOutcome::Found{SweepResult({hit(144'390'000, "aprs", 22.4), hit(145'500'000, std::nullopt, 11.6),
                                                       hit(146'520'000, "calling", 9)},
                                                      HzRange{144'000'000, 146'900'000})}},
                     false);
         }},
        {"sidebar_sweep_empty",
         [](SidebarScreenshots& t, OpenSession& s) {
             t.live(s);
             t.sweep(s, {SweepOutcome::Empty{SweepResult({}, std::nullopt)}}, false);
         }},
        {"sidebar_sweep_failed",
         [](SidebarScreenshots& t, OpenSession& s) {
             t.live(s);
             t.sweep(s, {SweepOutcome::Failed{"The radio went away mid-sweep"}}, false);
         }},
    };
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.name);
        OpenSession& s = openSidebar();
        shot.set(*this, s);
        // An expectation and not an assertion, so one mismatch does not keep the remaining shots
        // from being compared.
        EXPECT_TRUE(compare.matches(grab(s), QString::fromUtf8(shot.name)));
        // Ends this shot's session so its bookmarks, filter or sweep do not carry into the next
        // one.
        h.session.reset();
    }
}

TEST_F(SidebarScreenshots, ThePicker) {
    OpenSession& s = openSidebar();
    live(s, channel(), sink());
    s.setPickerBand(*Bands::resolve("2m", Bands::builtIn()));
    settle();
    // The band is read back from the session, so setPickerBand() has to come first: the optional
    // is dereferenced unchecked.
    PlanPickerView picker(s, *s.fields().pickerBand);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    QApplication::processEvents();
    EXPECT_TRUE(compare.matches(picker.grab().toImage(), QStringLiteral("sidebar_picker")));
}

} // namespace
} // namespace corvane::app
