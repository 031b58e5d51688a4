#pragma once

#include "Session/SessionWatch.hpp"

#include <QWidget>

#include <functional>

namespace corvane::app {

class AppSession;
class AssistantPanel;

// The column at the right of both places: a rule and the assistant panel, 321 wide while the
// assistant is shown and a provider is set up, else 0.
class AssistantColumn : public QWidget {
public:
    static constexpr int panelWidth = 320;
    // openSettings opens the Settings window (Edit > Preferences…'s command); none leaves the
    // "Open Settings" buttons doing nothing.
    explicit AssistantColumn(AppSession& session, QWidget* parent = nullptr,
                             std::function<void()> openSettings = {});
    bool showing() const;
    AssistantPanel* panel() const { return panel_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    AppSession& session_;
    AssistantPanel* panel_;
    SessionWatch watch_;
};

} // namespace corvane::app
