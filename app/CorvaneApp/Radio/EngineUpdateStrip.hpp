#pragma once

#include <QWidget>

class QPushButton;

namespace corvane::app {

class AppSession;
class DismissButton;

// Offers to restart the daemon onto the app's build; the main window shows it while an update
// is pending.
class EngineUpdateStrip : public QWidget {
public:
    explicit EngineUpdateStrip(AppSession& session, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* restart_;
    DismissButton* dismiss_;
};

} // namespace corvane::app
