#pragma once

#include "CorvaneClient/Readings/RecordSwitchWords.hpp"
#include "Session/SessionWatch.hpp"

#include <QWidget>

class QLabel;

namespace corvane::app {

class AppSession;

// The painted on/off switch of the tuned channel's recording. It keeps no position: every paint
// asks the session (a held click, else the job), and a click asks for the opposite of what shows.
class RecordToggle : public QWidget {
public:
    explicit RecordToggle(AppSession& session, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // What the switch shows now.
    bool shownOn() const;
    // A click's work: setRecording with the opposite of what shows, as its own task.
    void toggle();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    AppSession& session_;
    bool pressed_ = false;
};

// The caption and the switch, and the status line under them.
class RecordSwitch : public QWidget {
public:
    explicit RecordSwitch(AppSession& session, QWidget* parent = nullptr);
    RecordToggle* toggle() const { return toggle_; }
    QLabel* status() const { return status_; }
    RecordSwitchWords words() const;
    // Reads the job, the tuned channel and the held click again.
    void refresh();

private:
    AppSession& session_;
    RecordToggle* toggle_;
    QLabel* status_;
    SessionWatch watch_;
};

} // namespace corvane::app
