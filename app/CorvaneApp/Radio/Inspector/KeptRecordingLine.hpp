#pragma once

#include "CorvaneClient/Readings/ChannelFollow.hpp"

#include <QWidget>

class QLabel;

namespace corvane::app {

class AppSession;
class PlainTextButton;

// "Still recording … ·  Stop": the window keeps a channel only for a recording that goes on; Stop
// asks the daemon to end that recording. The sentence is cut in its middle when it does not fit.
class KeptRecordingLine : public QWidget {
public:
    explicit KeptRecordingLine(AppSession& session, QWidget* parent = nullptr);
    void setKept(const ChannelFollow::KeptRecording& kept);
    // The sentence as drawn now, " ·" included.
    QString shownSentence() const;
    PlainTextButton* stop() const { return stop_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void fit();
    QString words_;
    QLabel* sentence_;
    PlainTextButton* stop_;
};

} // namespace corvane::app
