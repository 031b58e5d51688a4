#pragma once

#include "CorvaneClient/Readings/ReadingTexts.hpp"
#include "Session/SessionWatch.hpp"

#include <QWidget>

namespace corvane::app {

class AppSession;
class OnAirRow;
class ReadingRow;

// The live readings of the tuned channel: signal over noise, tuning, deviation and the on-air line.
// It keeps no state of its own: every change of the session or the telemetry feed it reads rebuilds
// the lines, and a row repaints when its line changed.
class ChannelReadingsView : public QWidget {
public:
    explicit ChannelReadingsView(AppSession& session, QWidget* parent = nullptr);

    // What the section reads, afresh.
    ReadingsState state() const;
    void refresh();

private:
    AppSession& session_;
    ReadingRow* signal_;
    ReadingRow* tuning_;
    ReadingRow* deviation_;
    OnAirRow* onAir_;
    SessionWatch watch_;
};

} // namespace corvane::app
