#pragma once

#include "CorvaneClient/Recordings/RecordingLibrary.hpp"
#include "Theme/SwitchTrack.hpp"

#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QPushButton;

namespace corvane::app {

class AppSession;
class ElidedLabel;

// A small painted switch, tinted for recording.
class RecordSwitchButton : public QAbstractButton {
public:
    explicit RecordSwitchButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return SwitchTrack::size(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The page's header: the channel's title and words, its record switch and Tune.
class RecordingsPageHeader : public QWidget {
public:
    explicit RecordingsPageHeader(AppSession& session, QWidget* parent = nullptr);
    // Shows that channel and its groups.
    void show(const RecordingChannel& channel, const std::vector<RecordingGroup>& groups);
    RecordSwitchButton* recordSwitch() const { return switch_; }
    QPushButton* tune() const { return tune_; }
    ElidedLabel* title() const { return title_; }
    QLabel* subtitle() const { return subtitle_; }

private:
    AppSession& session_;
    std::optional<RecordingChannel> channel_;
    ElidedLabel* title_;
    QLabel* subtitle_;
    RecordSwitchButton* switch_;
    QPushButton* tune_;
};

} // namespace corvane::app
