/*
 * Renders the transport bar in four states and compares each picture with a stored reference. One
 * session serves all the shots, while grab() builds a new bar for each after its state is set.
 */
#include "ImageCompare.hpp"
#include "Radio/Transport/FrequencyField.hpp"
#include "Radio/TransportBarView.hpp"
#include "TransportFixture.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include <functional>

namespace corvane::app {
namespace {

using testing::OpenSession;

struct TransportScreenshots : testing::TransportFixture {
    const testing::ImageCompare compare = testing::imageCompare(CORVANE_TEST_REFERENCES);

    // The optional step runs on the active bar, and pending events are handled after it, so what
    // it typed or clicked is in the picture.
    QImage grab(OpenSession& s, int width, const std::function<void(TransportBarView&)>& after = {}) {
        TransportBarView bar(s);
        bar.resize(width, 88);
        activate(bar);
        if (after) {
            after(bar);
        }
        QApplication::processEvents();
        return bar.grab().toImage();
    }
};

TEST_F(TransportScreenshots, UntunedTunedNarrowAndMidEdit) {
    const struct {
        const char* name;
        int width;
        std::function<void(TransportScreenshots&, OpenSession&)> set;
        std::function<void(TransportBarView&)> after;
    } shots[] = {
        {"transport_untuned", 1280, [](TransportScreenshots& t, OpenSession& s) { t.live(s); }, {}},
        {"transport_tuned", 1280,
         [](TransportScreenshots& t, OpenSession& s) {
             t.live(s, channel(v1::NFM, 12'500, -60), sink(0.3));
             // A level of -48 over a squelch of -60 goes with an open squelch; the narrow shot's
             // -71 lies below it and goes with a closed one.
             t.meter(s, -48, true);
         },
         {}},
        {"transport_narrow", 900,
         [](TransportScreenshots& t, OpenSession& s) {
             t.live(s, channel(v1::NFM, 12'500, -60), sink(0.3));
             t.meter(s, -71, false);
         },
         {}},
        {"transport_mid_edit", 1280,
         [](TransportScreenshots& t, OpenSession& s) { t.live(s, channel(v1::NFM, 12'500, -60), sink(0.3)); },
         [](TransportBarView& bar) {
             FrequencyField* f = bar.frequencyField();
             // The click starts the edit and no Return follows the keys, so the entry is still
             // open when the picture is taken.
             QTest::mouseClick(f, Qt::LeftButton, {}, QPoint(20, f->height() / 2));
             QTest::keyClicks(f, QStringLiteral("145.5"));
         }},
    };
    OpenSession& s = open();
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.name);
        // The session is shared, so without this the mid-edit shot, which sets no meter, would
        // show the narrow shot's -71.
        s.f_.telemetry->meter.reset();
        shot.set(*this, s);
        // EXPECT lets the remaining shots run after a mismatch, and the trace above names the one
        // that failed.
        EXPECT_TRUE(compare.matches(grab(s, shot.width, shot.after), QString::fromUtf8(shot.name)));
    }
}

} // namespace
} // namespace corvane::app
