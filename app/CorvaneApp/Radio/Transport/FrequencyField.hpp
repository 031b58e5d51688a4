#pragma once

#include "CorvaneClient/Readings/FrequencyDigits.hpp"
#include "Session/SessionWatch.hpp"

#include <QPointer>
#include <QWidget>

namespace corvane::app {

class AppSession;
class StepArrows;

// The large frequency readout that is also where a frequency is typed digit by digit. Editing
// means holding the focus; while it edits, the field keeps Return, Enter, Escape, Space, the
// delete keys, Left, Right, Home and End from the window's shortcuts, and a click anywhere in its
// window ends the edit (the click still reaches its target). Reached by Tab it is a text field:
// a digit, an arrow, Home, End or a delete key begins the edit and acts in it; the window's arrows
// tune only where no text field has the focus.
class FrequencyField : public QWidget {
public:
    explicit FrequencyField(AppSession& session, QWidget* parent = nullptr);
    ~FrequencyField() override;

    bool editing() const { return editing_; }
    const FrequencyDigits& digits() const { return digits_; }
    StepArrows* arrows() const { return arrows_; }
    // "145.5000", as the digit row reads to accessibility.
    QString text() const;
    // The frequency on display in words ("446.0625 MHz"), empty without one.
    QString words() const;
    // Where the caret stands in text() while editing.
    int caretOffset() const;
    // A click's work, also the digit row's accessibility press: the frequency on display, the caret
    // on its first digit.
    void begin();
    // Focused by Tab or an assistive tool: Space and Return begin an edit.
    bool keyFocused() const { return keyFocus_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void commit();
    // The edit ends; the focus stays or goes with it.
    void stopEditing(bool keepFocus);
    void finish();
    void watchClicks();
    void end();
    void followDisplay();
    void followEntryShown();
    void setEntryShown(bool shown);
    // typedAt: where a typed character went in, -1 for none.
    void changedDigits(int typedAt = -1);
    // Words a screen reader speaks for an outcome the field's own events do not carry.
    void tell(const QString& words);
    double digitAdvance() const;
    double contentWidth() const;

    AppSession& session_;
    FrequencyDigits digits_;
    bool editing_ = false;
    bool watching_ = false;
    // Focused by Tab (or an assistive tool), not by its window's activation: Space and Return edit.
    bool keyFocus_ = false;
    // The press the click filter last acted on: a press travels up the parents and is seen again.
    const QEvent* lastPress_ = nullptr;
    // Made before the arrows: the digit row, the field's focus, comes first in its Tab order.
    QWidget* text_;
    StepArrows* arrows_;
    // The digits as assistive technologies last heard them.
    QString heardText_;
    SessionWatch displayWatch_;
    SessionWatch entryWatch_;
};

} // namespace corvane::app
