/*
 * Renders the channel readings view in three states and compares each picture with a reference
 * image of the same name. Each table entry first feeds a session through the fixture's helpers;
 * only then does grab() build a view over it. The pictures therefore show a view built on state
 * already in place, not one updated as readings arrive.
 */
#include "ImageCompare.hpp"
#include "ReadingsFixture.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace corvane::app {
namespace {

using testing::OpenSession;

struct InspectorReadingsScreenshots : testing::ReadingsFixture {
    const testing::ImageCompare compare = testing::imageCompare(CORVANE_TEST_REFERENCES);

    // The view lives only for this call. Its width is fixed and its height follows the size hint,
    // and pending events run before the grab so that their effects are in the picture.
    QImage grab(OpenSession& s) {
        ChannelReadingsView view(s);
        view.resize(312, view.sizeHint().height());
        activate(view);
        QApplication::processEvents();
        return view.grab().toImage();
    }
};

TEST_F(InspectorReadingsScreenshots, NothingTunedLiveAndHeld) {
    constexpr uint64_t second = rate;
    const struct {
        const char* name;
        std::function<void(InspectorReadingsScreenshots&, OpenSession&)> set;
    } shots[] = {
        {"readings_nothing_tuned", [](InspectorReadingsScreenshots& t, OpenSession& s) { t.live(s); }},
        {"readings_live_nfm",
         [](InspectorReadingsScreenshots& t, OpenSession& s) {
             t.live(s, channel(v1::NFM, 12'500, -75), sink());
             t.floor(s);
             t.tuneLog(s);
             t.squelch(s, true, 10 * second);
             t.fold(s, -62, true, 1.0, 2900);
             // Newest stands at 22.4 s and the squelch opened at 10 s, so 12.4 s on the air.
             t.newest(s, 10 * second + 12 * second + 2 * second / 5);
         }},
        {"readings_held_idle",
         [](InspectorReadingsScreenshots& t, OpenSession& s) {
             t.live(s, channel(v1::NFM, 12'500, -75), sink());
             t.floor(s);
             t.tuneLog(s);
             t.squelch(s, true, 10 * second);
             t.fold(s, -62, true, 1.0, 2900);
             t.squelch(s, false, 25 * second, 15 * second);
             t.fold(s, -83, false, 1.5);
             // Newest is at 67 s, 42 s after the closing at 25 s.
             t.newest(s, 25 * second + 42 * second);
         }},
    };
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.name);
        OpenSession& s = open();
        shot.set(*this, s);
        EXPECT_TRUE(compare.matches(grab(s), QString::fromUtf8(shot.name)));
    }
}

} // namespace
} // namespace corvane::app
