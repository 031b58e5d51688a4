#pragma once

#include <QWidget>

namespace corvane::app {

// A toolbar item the splash hides and fades in: drawn at its opacity, and taking no click while
// hidden. It keeps its place in the toolbar either way.
class FadingItem : public QWidget {
public:
    explicit FadingItem(QWidget* parent = nullptr);
    void setShown(bool shown);
    bool shown() const { return shown_; }
    // The opacity it is drawn at; the main window's animation moves it.
    void setOpacity(double opacity);
    double opacity() const { return opacity_; }

protected:
    // An item that draws nothing is as absent to assistive technologies and the keyboard as a
    // hidden one, though it keeps its place.
    void setBlank(bool blank);

private:
    void follow();

    bool shown_ = true;
    bool blank_ = false;
    double opacity_ = 1;
};

} // namespace corvane::app
