/*
 * Compares grabs of the inspector column and of the toolbar toggle with stored reference images.
 * Each test keeps one session for its two shots, so the order of the shots decides what the second
 * one shows. A widget is given its state, events are processed so that it is laid out, and then it
 * is grabbed and compared under the shot's name.
 */
#include "ColumnFixture.hpp"
#include "ImageCompare.hpp"
#include "Radio/Inspector/MeasurementsSection.hpp"
#include "Radio/InspectorToggle.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace corvane::app {
namespace {

using testing::OpenSession;

struct ColumnScreenshots : testing::ColumnFixture {
    const testing::ImageCompare compare = testing::imageCompare(CORVANE_TEST_REFERENCES);
};

TEST_F(ColumnScreenshots, NothingTunedAndMeasurementsOpenWithValues) {
    const struct {
        const char* name;
        std::function<void(ColumnScreenshots&, OpenSession&)> set;
    } shots[] = {
        {"inspector_column_untuned", [](ColumnScreenshots& t, OpenSession& s) { t.live(s); }},
        {"inspector_measurements_open",
         [](ColumnScreenshots& t, OpenSession& s) {
             // Stored before column() builds the view, because the section reads this choice while
             // it is built.
             t.h.preferences->values[MeasurementsSection::openKey] = "true";
             t.live(s, channel(), sink());
             t.heldFloor(s, -100);
             t.fullMeter(s, -41.6, -18.4, -0.4);
             t.captureLevel(s, 37, 10'000, -6.2);
         }},
    };
    // One session, in this order: the second shot adds the channel and its readings.
    OpenSession& s = open();
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.name);
        shot.set(*this, s);
        auto view = column(s, 900);
        QApplication::processEvents();
        EXPECT_TRUE(compare.matches(view->grab().toImage(), QString::fromUtf8(shot.name)));
    }
}

TEST_F(ColumnScreenshots, TheToolbarToggleShownAndHidden) {
    OpenSession& s = open();
    InspectorToggle toggle(s);
    activate(toggle);
    for (const char* name : {"inspector_toggle_shown", "inspector_toggle_hidden"}) {
        SCOPED_TRACE(name);
        QApplication::processEvents();
        EXPECT_TRUE(compare.matches(toggle.grab().toImage(), QString::fromUtf8(name)));
        // Flips after the comparison: the first pass grabs the shown state, the second the hidden
        // one.
        s.toggleInspector();
        h.settle();
    }
}

} // namespace
} // namespace corvane::app
