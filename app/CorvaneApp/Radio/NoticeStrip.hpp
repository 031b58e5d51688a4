#pragma once

#include "Session/SessionWatch.hpp"

#include <QWidget>

class QLabel;

namespace corvane::app {

class AppSession;
class DismissButton;

// The session's last error, else its notice, in one dismissable line along the canvas's bottom
// edge; hidden while there is neither.
class NoticeStrip : public QWidget {
public:
    explicit NoticeStrip(AppSession& session, QWidget* parent = nullptr);
    QString text() const;
    QColor colour() const;
    DismissButton* dismissButton() const { return dismiss_; }
    // Along the bottom edge of the parent; the parent calls it when it is resized.
    void place();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    void dismiss();
    AppSession& session_;
    QLabel* text_;
    DismissButton* dismiss_;
    SessionWatch watch_;
};

} // namespace corvane::app
