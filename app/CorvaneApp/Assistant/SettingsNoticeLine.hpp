#pragma once

#include <QWidget>

#include <functional>

class QLabel;

namespace corvane::app {

class DismissButton;

// The outcome of the last key or feature call, on the chrome, with a cross that dismisses it.
class SettingsNoticeLine : public QWidget {
public:
    SettingsNoticeLine(std::function<void()> dismiss, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* text_;
    DismissButton* close_;
};

} // namespace corvane::app
