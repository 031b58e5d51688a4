/*
 * Checks what the channel readings view shows, in rows, on-air line and tooltips, as session state
 * and telemetry change beneath it. Most tests start from tuned(), feed readings through helpers
 * such as fold(), squelch() and newest(), then read the rows back by name. Times are counted in
 * samples, so a second is the sample rate. Where a test writes the telemetry itself, it also emits
 * changed() and calls settle() before it reads the view.
 */
#include "ReadingMarks.hpp"
#include "ReadingsFixture.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <ctime>

namespace corvane::app {
namespace {

using testing::OpenSession;

using testing::dash;
using testing::minus;
const QString nothingHeard =
    QStringLiteral("Measured while the squelch is open. Nothing has been heard on this channel yet.");

struct InspectorReadingsView : testing::ReadingsFixture {
    static constexpr uint64_t second = rate;

    // A live NFM channel whose squelch stands 10 dB over its −85 dBFS floor.
    OpenSession& tuned(v1::DemodMode mode = v1::NFM, uint32_t width = 12'500) {
        OpenSession& s = open();
        // The −75 dBFS here is the squelch threshold; with the floor at −85 dBFS it gives the 10
        // dB that the signal tooltip quotes.
        live(s, channel(mode, width, -75), sink());
        floor(s);
        return s;
    }
};

// With no channel, the signal row stays visible with faint dashes in place of a number, while
// tuning and deviation are hidden.
TEST_F(InspectorReadingsView, NothingTunedShowsTheSignalAndOnAirLinesOnly) {
    OpenSession& s = open();
    live(s);
    ChannelReadingsView view(s);
    EXPECT_EQ(view.objectName(), QStringLiteral("inspector.readings"));
    ReadingRow* signal = row(view, "signal");
    // The row is dereferenced below, so a missing one has to end the test here.
    ASSERT_NE(signal, nullptr);
    EXPECT_TRUE(shown(view, "signal"));
    EXPECT_FALSE(shown(view, "tuning"));
    EXPECT_FALSE(shown(view, "deviation"));
    EXPECT_EQ(QString::fromStdString(signal->line().number), dash);
    EXPECT_EQ(QString::fromStdString(signal->line().word), dash);
    EXPECT_EQ(signal->line().wordInk, ReadingInk::faint);
    EXPECT_EQ(signal->toolTip(),
              QStringLiteral("No signal measured yet: the floor is read from the first spectrum row, "
                             "and the level from the channel's meter."));
    ASSERT_NE(onAir(view), nullptr);
    EXPECT_EQ(onAir(view)->status(), QStringLiteral("Idle \u00b7 nothing heard yet"));
    EXPECT_EQ(onAir(view)->toolTip(),
              QStringLiteral("Idle. Nothing has opened the squelch on this channel yet."));
    EXPECT_FALSE(onAir(view)->line().time.has_value());
}

TEST_F(InspectorReadingsView, TuningAndDeviationShowOnlyForFMWithANominal) {
    // What decides is whether a nominal deviation exists. NFM takes its nominal from the width, so
    // width 0 leaves none and hides both rows; WFM shows them even at width 0. The other modes
    // hide them whatever their width.
    const struct {
        const char* name;
        v1::DemodMode mode;
        uint32_t width;
        bool shown;
    } cases[] = {
        {"NFM", v1::NFM, 12'500, true},        {"NFM width 0", v1::NFM, 0, false},
        {"WFM", v1::WFM, 200'000, true},       {"WFM width 0", v1::WFM, 0, true},
        {"AM", v1::AM, 10'000, false},         {"USB", v1::USB, 2'800, false},
        {"LSB", v1::LSB, 2'800, false},        {"CW", v1::CW, 500, false},
        {"raw IQ", v1::RAW_IQ, 48'000, false},
    };
    OpenSession& s = tuned();
    ChannelReadingsView view(s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same view follows each retune at once.
        mirrorChannel(s, channel(c.mode, c.width, -75));
        // There is no settle() between the retune and these checks, so the rows must already have
        // changed when mirrorChannel() returns.
        EXPECT_TRUE(shown(view, "signal"));
        EXPECT_EQ(shown(view, "tuning"), c.shown);
        EXPECT_EQ(shown(view, "deviation"), c.shown);
        EXPECT_NE(onAir(view), nullptr);
    }
}

TEST_F(InspectorReadingsView, TooltipsFollowTheReadingLiveThenHeld) {
    OpenSession& s = tuned();
    ChannelReadingsView view(s);
    // Before the squelch first opens: dimmed dashes.
    for (const char* name : {"tuning", "deviation"}) {
        SCOPED_TRACE(name);
        // A tuned channel shows both rows from the start, but held and without numbers, because
        // they are measured only while the squelch is open.
        EXPECT_TRUE(row(view, name)->line().held);
        EXPECT_EQ(QString::fromStdString(row(view, name)->line().number), dash);
        EXPECT_EQ(row(view, name)->toolTip(), nothingHeard);
    }

    // A level of −62 dBFS over the −85 dBFS floor makes 23 dB, and it is above the −75 dBFS
    // squelch, so the channel counts as heard and the rows go live.
    fold(s, -62, true, 1.0);
    EXPECT_EQ(row(view, "signal")->toolTip(),
              QStringLiteral(
                  "23 dB above the noise floor. Voice is fully readable above about 12 dB. The tick is the "
                  "squelch, 10 dB over the floor; the channel is above it and heard. ") +
                  minus + QStringLiteral("62 dBFS against a floor of ") + minus + QStringLiteral("85 dBFS."));
    EXPECT_EQ(QString::fromStdString(row(view, "signal")->line().number), QStringLiteral("23 dB"));
    EXPECT_EQ(QString::fromStdString(row(view, "signal")->line().word), QStringLiteral("Strong"));
    EXPECT_FALSE(row(view, "tuning")->line().held);
    EXPECT_EQ(QString::fromStdString(row(view, "tuning")->line().number), QStringLiteral("+600 Hz"));
    // 600 Hz is 4.8 % of 12.5 kHz, inside the tenth (1,250 Hz) that the wording names.
    EXPECT_EQ(row(view, "tuning")->toolTip(),
              QStringLiteral(
                  "The transmitter sits 600 Hz above the channel's centre, within a tenth of its 12.5 kHz "
                  "width. The needle is where the tuning sits against the signal, as on the waterfall."));
    EXPECT_EQ(
        row(view, "deviation")->toolTip(),
        QStringLiteral("Deviating 2.0 kHz at its peak, against a nominal 2.5 kHz for NFM at 12.5 kHz (the "
                       "tick). Past 3.2 kHz is overdeviating."));

    // −80 dBFS is still 5 dB over the floor but under the squelch. Tuning and deviation keep the
    // last transmission's figures and turn to the past tense, while the signal row stays live,
    // since a level can be read with the squelch shut.
    fold(s, -80, false, 1.5);
    EXPECT_TRUE(row(view, "tuning")->line().held);
    EXPECT_TRUE(row(view, "deviation")->line().held);
    EXPECT_FALSE(row(view, "signal")->line().held);
    EXPECT_TRUE(
        row(view, "tuning")->toolTip().startsWith(QStringLiteral("The last transmission sat 600 Hz above")));
    EXPECT_TRUE(row(view, "deviation")
                    ->toolTip()
                    .startsWith(QStringLiteral("The last transmission deviated 2.0 kHz at its")));
    EXPECT_TRUE(
        row(view, "signal")->toolTip().contains(QStringLiteral("the channel is below it and muted.")));
}

TEST_F(InspectorReadingsView, AMeterChangeRepaintsWithTheNewNumber) {
    OpenSession& s = tuned();
    ChannelReadingsView view(s);
    // Sized before the first grab so that both pictures have the same dimensions; images of
    // different sizes would compare unequal even if nothing had been repainted.
    view.resize(312, view.sizeHint().height());
    fold(s, -62, true, 1.0);
    ReadingRow* signal = row(view, "signal");
    const QImage before = signal->grab().toImage();
    EXPECT_EQ(QString::fromStdString(signal->line().number), QStringLiteral("23 dB"));

    // −50 dBFS over −85 dBFS gives 35 dB. The picture is compared as well as the text, since a row
    // could hold the new number without having painted it.
    fold(s, -50, true, 1.1);
    EXPECT_EQ(QString::fromStdString(signal->line().number), QStringLiteral("35 dB"));
    EXPECT_TRUE(signal->toolTip().startsWith(QStringLiteral("35 dB above the noise floor.")));
    EXPECT_NE(signal->grab().toImage(), before);

    // A meter message alone, with the reading kept, still reaches the tooltip's power figure.
    meter(s, -40, true);
    settle();
    // The tooltip's power comes from the latest meter message, −40 dBFS, and not from the −50 dBFS
    // folded in before it.
    EXPECT_TRUE(signal->toolTip().endsWith(minus + QStringLiteral("40 dBFS against a floor of ") + minus +
                                           QStringLiteral("85 dBFS.")));
}

TEST_F(InspectorReadingsView, TheOnAirLineCountsTheTransmissionAndItsAge) {
    OpenSession& s = tuned();
    ChannelReadingsView view(s);
    tuneLog(s);
    squelch(s, true, 10 * second);
    // Newest is 22.4 s and the opening was at 10 s, so the transmission has run 12.4 s so far.
    newest(s, 10 * second + 12 * second + 2 * second / 5);
    EXPECT_EQ(onAir(view)->status(), QStringLiteral("Now"));
    EXPECT_EQ(onAir(view)->line().wordInk, ReadingInk::good);
    EXPECT_EQ(onAir(view)->line().time, "12.4 s");
    EXPECT_EQ(onAir(view)->toolTip(), QStringLiteral("The squelch is open: on the air for 12.4 s."));

    // Closes at 25 s after 15 s open. The last newest() call gave 22.4 s, before this closing, and
    // the age must read 0 s, not a negative or wrapped count.
    squelch(s, false, 25 * second, 15 * second);
    EXPECT_EQ(onAir(view)->status(), QStringLiteral("Idle \u00b7 last heard 0 s ago"));
    EXPECT_FALSE(onAir(view)->line().time.has_value());
    // 67 s less the closing at 25 s gives the 42 s.
    newest(s, 25 * second + 42 * second);
    EXPECT_EQ(onAir(view)->status(), QStringLiteral("Idle \u00b7 last heard 42 s ago"));
    // The capture has no anchor here, so no clock time.
    EXPECT_EQ(onAir(view)->toolTip(), QStringLiteral("Idle. The last transmission ran 15.0 s."));

    // Another capture's time cannot be counted against the held one.
    v1::SampleTime elsewhere;
    elsewhere.set_capture_id("cap_2");
    elsewhere.set_sample_index(1);
    // Set on the feed directly, so the change has to be announced by hand. Sample indices compare
    // only within one capture, so the line falls back to "earlier" instead of subtracting.
    s.f_.telemetry->newestTime = elsewhere;
    Q_EMIT s.f_.telemetry->changed(ChannelTelemetryFeed::timeChanged);
    settle();
    EXPECT_EQ(onAir(view)->status(), QStringLiteral("Idle \u00b7 last heard earlier"));
}

TEST_F(InspectorReadingsView, WithoutANewestTimeTheClockTimeStandsForTheAge) {
    // The capture's sample 0 at 2025-07-01 14:04:44 UTC, so the closing at 25 s is 14:05:09.
    const char* was = std::getenv("TZ");
    // Copied before setenv(), which may invalidate the text that getenv() returned. The pointer
    // itself is later used only to tell an unset TZ from an empty one.
    const std::string before = was ? was : "";
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new zone, so the expected clock times don't depend on the
    // machine's own.
    tzset();
    OpenSession& s = tuned();
    // Works on a copy and stores it back whole, so only the captures differ from what tuned() set
    // up.
    MirrorState m = s.fields().state;
    v1::Capture anchored = capture();
    auto* anchor = anchored.mutable_anchor();
    anchor->set_capture_id("cap_1");
    // The 64-bit type matters: both factors fit in an int, but their product, about 1.75e18, does
    // not.
    anchor->set_host_time_ns(int64_t{1751378684} * 1'000'000'000);
    anchor->set_sample_rate(rate);
    m.captures = {};
    m.captures.push_back(anchored);
    s.store(Field::state, s.f_.state, m);
    settle();
    ChannelReadingsView view(s);
    tuneLog(s);
    squelch(s, true, 10 * second);
    squelch(s, false, 25 * second, 15 * second);
    newest(s, 30 * second);
    // With a newest time, 30 s less 25 s gives an age, and the anchor adds the clock time to the
    // tooltip only.
    EXPECT_EQ(onAir(view)->status(), QStringLiteral("Idle \u00b7 last heard 5 s ago"));
    EXPECT_EQ(onAir(view)->toolTip(),
              QStringLiteral("Idle. The last transmission ran 15.0 s and ended at 14:05:09."));

    // Without a newest time no age can be counted, so the status uses the clock time of the
    // closing, cut to the minute: 14:05:09 reads 14:05.
    s.f_.telemetry->newestTime.reset();
    Q_EMIT s.f_.telemetry->changed(ChannelTelemetryFeed::timeChanged);
    settle();
    EXPECT_EQ(onAir(view)->status(), QStringLiteral("Idle \u00b7 last heard at 14:05"));
    // The zone belongs to the whole process, so it is put back for later tests. The checks above
    // are EXPECTs, which carry on after a failure and so still reach this.
    if (was) {
        setenv("TZ", before.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

} // namespace
} // namespace corvane::app
