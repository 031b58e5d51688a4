#pragma once

#include <QWidget>

namespace corvane::app {

class AppSession;

// The live readings of the tuned channel: signal over noise, tuning, deviation and the on-air line.
class ChannelReadingsView : public QWidget {
public:
    explicit ChannelReadingsView(AppSession& session, QWidget* parent = nullptr);

private:
    AppSession& session_;
};

} // namespace corvane::app
