#pragma once

#include <QWidget>

namespace corvane::app {

class AppSession;
class ChannelPanel;

// The channel inspector, the radio place's right-hand column: one channel panel filling it. It holds
// no state of its own; the radio body builds a new one each time the column is shown.
class InspectorView : public QWidget {
public:
    explicit InspectorView(AppSession& session, QWidget* parent = nullptr);
    ChannelPanel* panel() const { return panel_; }

private:
    ChannelPanel* panel_;
};

} // namespace corvane::app
