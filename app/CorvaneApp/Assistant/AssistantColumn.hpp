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
    explicit AssistantColumn(AppSession& session, QWidget* parent = nullptr);
    bool showing() const;
    // What the "Open Settings" buttons run: Edit > Preferences…'s command; until set they do nothing.
    void setOpenSettings(std::function<void()> openSettings) { openSettings_ = std::move(openSettings); }
    AssistantPanel* panel() const { return panel_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    AppSession& session_;
    std::function<void()> openSettings_;
    AssistantPanel* panel_;
    SessionWatch watch_;
};

} // namespace corvane::app
