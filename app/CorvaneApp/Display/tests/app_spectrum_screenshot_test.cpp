#include "Display/ChartOverlays.hpp"
#include "Display/SpectrumView.hpp"
#include "Display/WaterfallGutter.hpp"
#include "ImageCompare.hpp"
#include "SessionHarness.hpp"
#include "Theme/Theme.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <functional>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::OpenSession;
using testing::SessionHarness;
using testing::manifestOf;

// A capture at 446.1 MHz over 2.4 MHz, its channel 37.5 kHz below the centre, all of it shown.
void holdRadio(SessionHarness& h, OpenSession& s) {
    v1::Capture cap;
    cap.set_capture_id("cap_1");
    cap.set_center_hz(446'100'000);
    cap.set_sample_rate(2'400'000);
    v1::Channel ch;
    ch.set_channel_id("chan_1");
    ch.set_capture_id("cap_1");
    ch.set_offset_hz(-37'500);
    ch.set_bandwidth_hz(12'500);
    h.holdLive(s, cap, ch);
    s.store(Field::viewSpanHz, s.f_.viewSpanHz, std::optional<uint64_t>(2'400'000));
    s.store(Field::viewCentreHz, s.f_.viewCentreHz, std::optional<uint64_t>(446'100'000));
    h.settle();
}

// A floor near `floor` with a carrier over bins 980…990 and a weaker one at 1500: a fixed shape, no
// noise, so the grab is the same on every run.
std::vector<float> spectrumRow(float floor, float carrier, int wobble) {
    std::vector<float> row(2048);
    for (size_t b = 0; b < row.size(); ++b) {
        const float ripple = static_cast<float>(((b * 37 + static_cast<size_t>(wobble) * 11) % 13)) * 0.5f - 3.0f;
        row[b] = floor + ripple;
    }
    for (size_t b = 980; b <= 990; ++b) {
        row[b] = carrier - static_cast<float>((b > 985 ? b - 985 : 985 - b)) * 2.0f;
    }
    row[1500] = carrier - 25;
    return row;
}

// Twelve rows into the session's spectrum feed; the carrier fades over them, so the hold stands
// above the newest row.
void feedShotRows(OpenSession& s, float floor, float carrier) {
    SpectrumFeed& feed = *s.f_.spectrum;
    feed.subscribe(*s.capture());
    for (int i = 0; i < 12; ++i) {
        FFTRow r;
        r.seq = static_cast<uint64_t>(i + 1);
        r.time.set_capture_id("cap_1");
        r.time.set_sample_index(static_cast<uint64_t>(i) * 80'000);
        r.levelsDB = spectrumRow(floor, carrier - static_cast<float>(i) * 2.0f, i);
        feed.ingest(r);
    }
}

struct Shot {
    const char* name;
    float floor;   // the rows' floor
    float carrier; // the carrier's peak
    bool maxHold;
    bool heldFloor; // false: the floor is forgotten before the grab
};

TEST(SpectrumScreenshots, TracesHoldAndFloorScale) {
    const testing::ImageCompare compare = testing::imageCompare(CORVANE_TEST_REFERENCES);
    for (const Shot& shot : {Shot{"spectrum_hold_floor", -95, -40, true, true},
                             Shot{"spectrum_no_hold", -95, -40, false, true},
                             Shot{"spectrum_no_floor", -95, -40, true, false},
                             Shot{"spectrum_loud", -30, 5, true, true}}) {
        SCOPED_TRACE(shot.name);
        SessionHarness h;
        OpenSession& s = h.open();
        holdRadio(h, s);
        s.setMaxHold(shot.maxHold);
        SpectrumFeed& feed = *s.f_.spectrum;
        feedShotRows(s, shot.floor, shot.carrier);
        if (!shot.heldFloor) {
            feed.heldFloor.reset();
        }
        h.settle();
        SpectrumView view(s);
        view.resize(800, 150);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_TRUE(compare.matches(view.grab().toImage(), shot.name));
    }
}

// Short charts with the demo's floor: the floor label gives way to the bottom value beside it, and
// "+50", which the max-hold chip would cover (at 104 px, cut through its top), is left out.
TEST(SpectrumScreenshots, AShortChartKeepsItsLabelsApart) {
    const testing::ImageCompare compare = testing::imageCompare(CORVANE_TEST_REFERENCES);
    for (const auto& [name, height] :
         {std::pair{"spectrum_short", 96}, std::pair{"spectrum_short_chip", 104}}) {
        SCOPED_TRACE(name);
        SessionHarness h;
        OpenSession& s = h.open();
        holdRadio(h, s);
        s.setMaxHold(false);
        feedShotRows(s, -59, -20);
        h.settle();
        SpectrumView view(s);
        view.resize(480, height);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_TRUE(compare.matches(view.grab().toImage(), name));
    }
}

TEST(SpectrumScreenshots, GutterLabelsAndKeptBarsAtScalesOneAndTwo) {
    const testing::ImageCompare compare = testing::imageCompare(CORVANE_TEST_REFERENCES);
    SessionHarness h;
    OpenSession& s = h.open();
    holdRadio(h, s);
    v1::Job record;
    record.set_job_id("job_1");
    record.set_state(v1::RUNNING);
    // The window's own record job: the tuned frequency in the channel's mode, on no channel of its own.
    record.mutable_record()->set_frequency_hz(446'100'000 - 37'500);
    record.mutable_record()->set_mode(s.channel()->mode());
    MirrorState m = s.fields().state;
    m.jobs.push_back(record);
    s.store(Field::state, s.f_.state, m);
    SpectrumFeed& feed = *s.f_.spectrum;
    feed.subscribe(*s.capture());
    for (uint64_t i = 0; i < 900; ++i) {
        FFTRow r;
        r.seq = i + 1;
        r.time.set_capture_id("cap_1");
        r.time.set_sample_index(i * 80'000);
        r.levelsDB.assign(8, -95);
        feed.ingest(r);
    }
    // Two kept parts: the newest 90 rows and rows 400 to 600 back.
    RecordingPart newest;
    newest.part = 1;
    newest.startSample = 810 * 80'000;
    newest.endSample = 899 * 80'000;
    newest.captureID = "cap_1";
    RecordingPart older = newest;
    older.part = 0;
    older.startSample = 300 * 80'000;
    older.endSample = 500 * 80'000;
    s.setManifests({{"job_1", manifestOf("job_1", {older, newest})}});
    h.settle();
    WaterfallGutter gutter(s);
    gutter.resize(65, 420);
    for (double ratio : {1.0, 2.0}) {
        QImage image(gutter.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        gutter.render(&image);
        EXPECT_TRUE(compare.matches(image, ratio == 1 ? "gutter_scale1" : "gutter_scale2"));
    }
}

// The line and badge with the mouse near the right and the bottom edge: the badge is pushed back
// inside, flush right and 28 px above the bottom.
TEST(SpectrumScreenshots, PointerOverlayAtTheRightAndBottomEdges) {
    const testing::ImageCompare compare = testing::imageCompare(CORVANE_TEST_REFERENCES);
    QImage image(400, 150, QImage::Format_ARGB32_Premultiplied);
    image.fill(Theme::ground());
    QPainter p(&image);
    PointerOverlay::paint(p, 396.0,
                          PointerBadge{{396, 146}, QStringLiteral("446.1000 MHz \u00B7 -61 dBFS \u00B7 34 dB over the floor")},
                          400, 150);
    p.end();
    EXPECT_TRUE(compare.matches(image, "pointer_overlay_edges"));
}

} // namespace
} // namespace corvane::app
