#pragma once

#include "Session/SessionWatch.hpp"

#include <QAbstractButton>

namespace corvane::app {

class AppSession;

// The mute button: an accent disc with the speaker, detaching or attaching the window's sink.
class PlayButton : public QAbstractButton {
public:
    explicit PlayButton(AppSession& session, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {44, 44}; }
    bool showsMuted() const { return muted_; }
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AppSession& session_;
    bool muted_ = true;
    SessionWatch watch_;
};

} // namespace corvane::app
