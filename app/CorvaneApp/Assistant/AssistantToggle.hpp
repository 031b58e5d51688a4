#pragma once

#include "Session/SessionWatch.hpp"
#include "Theme/FadingItem.hpp"

#include <QPainterPath>

namespace corvane::app {

class AppSession;

// The toolbar's two-bubbles button that shows or hides the assistant column; it draws nothing and
// takes no click until a provider is set up.
class AssistantToggle : public FadingItem {
public:
    explicit AssistantToggle(AppSession& session, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool drawn() const { return drawn_; }
    // Two speech bubbles in a square of side `side`: the left one with two lines of text, the right
    // one behind it; drawn with a pen.
    static QPainterPath glyph(double side);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void follow();
    AppSession& session_;
    bool drawn_ = false;
    SessionWatch watch_;
};

} // namespace corvane::app
