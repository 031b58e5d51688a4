#pragma once

#include <QWidget>

class QTabWidget;

namespace corvane::app {

class AppSession;

// The settings window: top level, not modal, fixed at 680 × 640, dark whatever the desktop's look,
// with one "AI" tab holding the AI settings pane.
class SettingsWindow : public QWidget {

public:
    static constexpr int width = 680;
    static constexpr int height = 640;

    explicit SettingsWindow(AppSession& session, QWidget* parent = nullptr);

protected:
    // Tab takes the controls in reading order, not the order their rows were made in.
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    AppSession& session_;
    QTabWidget* tabs_ = nullptr;
};

} // namespace corvane::app
