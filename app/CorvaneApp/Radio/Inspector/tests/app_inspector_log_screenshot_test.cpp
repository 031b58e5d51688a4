#include "ImageCompare.hpp"
#include "LogFixture.hpp"

#include "Radio/Inspector/TransmissionLogView.hpp"
#include "Theme/Theme.hpp"

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>
#include <ctime>

namespace corvane::app {
namespace {

using testing::OpenSession;

struct LogScreenshots : testing::LogFixture {
    const testing::ImageCompare compare = testing::imageCompare(CORVANE_TEST_REFERENCES);

    // Clock texts read the process's zone and the session's calendar its environment: both UTC.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        h.environment["TZ"] = "UTC";
    }

    // The section on the inspector's panel, as wide as the column and at its ideal height.
    QImage grab(OpenSession& s) {
        QWidget panel;
        panel.setAutoFillBackground(true);
        QPalette p = panel.palette();
        p.setColor(QPalette::Window, Theme::panel());
        panel.setPalette(p);
        auto* column = new QVBoxLayout(&panel);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new TransmissionLogView(s, &panel));
        panel.resize(312, 201);
        activate(panel);
        settle();
        return panel.grab().toImage();
    }
};

TEST_F(LogScreenshots, OnAirWithAMarkerBarAndKeptParts) {
    OpenSession& s = tuned();
    bookmarks(s, {{"Repeater", "100.0"}, {"Club net", "88.5"}});
    heard(s, 10, 1.2, 6);
    heard(s, 20, 4.5, 18, 88.5);
    heard(s, 30, 2.0, 25, 100.0);
    // Recording switched on during the fourth: cut there, the rest kept.
    opens(s, 40);
    ASSERT_TRUE(s.f_.telemetry->logs.mark(Transmission::Marker::recordingOn, {"cap_1", 42 * rate}, rate));
    closes(s, 44, 2);
    opens(s, 50, 88.5);
    s.f_.telemetry->newestTime = at(53.4).time();
    ChannelReading reading;
    reading.channelID = "chan_1";
    reading.signalWord = SignalWord::strong;
    s.store(Field::reading, s.f_.reading, reading);
    keep(s, {{41.9, 44.5}, {49.5, 60}});
    jobs(s, {job(v1::RUNNING)});
    logsChanged(s);
    EXPECT_TRUE(compare.matches(grab(s), QStringLiteral("inspector_log_on_air")));
}

TEST_F(LogScreenshots, NothingHeardYet) {
    OpenSession& s = tuned();
    EXPECT_TRUE(compare.matches(grab(s), QStringLiteral("inspector_log_empty")));
}

} // namespace
} // namespace corvane::app
