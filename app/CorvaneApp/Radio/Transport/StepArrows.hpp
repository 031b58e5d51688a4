#pragma once

#include "Theme/Glyphs.hpp"

#include <QAbstractButton>

#include <functional>

namespace corvane::app {

class AppSession;

// One chevron: the glyph in a 16 × 10 box, brighter under the pointer.
class StepArrow : public QAbstractButton {
public:
    StepArrow(Glyph glyph, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 10}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    Glyph glyph_;
    bool hovering_ = false;
};

// The pair at the frequency field's trailing edge: a click steps by the band's step, a Shift-click
// by the fine step.
class StepArrows : public QWidget {
public:
    explicit StepArrows(AppSession& session, QWidget* parent = nullptr);
    StepArrow* up() const { return up_; }
    StepArrow* down() const { return down_; }

private:
    void fine(int direction);
    // A step by the arrows, and then its outcome told: the frequency it tuned, in the field's words.
    void stepped(const std::function<void()>& step);
    AppSession& session_;
    StepArrow* up_;
    StepArrow* down_;
};

} // namespace corvane::app
