#pragma once

#include "Session/SessionWatch.hpp"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class QScrollArea;

namespace corvane::app {

class AIPaneContent;
class AppSession;

// The settings window's AI tab: the pane's content in a scroll view on the ground, drawn again on
// every change of the AI state, the usage, the notice or the link, and at each minute while shown.
class AISettingsView : public QWidget {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    explicit AISettingsView(AppSession& session, QWidget* parent = nullptr);
    AIPaneContent* content() const { return content_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow();
    void tickAtNextMinute();
    std::chrono::system_clock::time_point now() const;

    AppSession& session_;
    QScrollArea* scroll_;
    AIPaneContent* content_;
    QTimer minute_;
    // The notice last told, so each new outcome is told once where the person is.
    std::optional<std::string> toldNotice_;
    SessionWatch watch_;
};

} // namespace corvane::app
