#include "Theme/FadingItem.hpp"

#include "Theme/AccessibilityTree.hpp"

#include <QVariant>

namespace corvane::app {

namespace {

constexpr const char* heldPolicy = "corvaneFadingFocus";

// A part out of sight takes no keyboard focus either: its own focus is put by and given back.
void followFocus(QWidget* part, bool present) {
    if (!present && part->focusPolicy() != Qt::NoFocus) {
        part->setProperty(heldPolicy, static_cast<int>(part->focusPolicy()));
        part->setFocusPolicy(Qt::NoFocus);
        if (part->hasFocus()) {
            part->clearFocus();
        }
    } else if (present && part->property(heldPolicy).isValid()) {
        part->setFocusPolicy(static_cast<Qt::FocusPolicy>(part->property(heldPolicy).toInt()));
        part->setProperty(heldPolicy, QVariant());
    }
}

} // namespace

FadingItem::FadingItem(QWidget* parent) : QWidget(parent) {}

void FadingItem::setShown(bool shown) {
    shown_ = shown;
    // A hidden item passes every click on, its parts too.
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    for (QWidget* part : findChildren<QWidget*>()) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    }
    follow();
}

void FadingItem::setBlank(bool blank) {
    blank_ = blank;
    follow();
}

void FadingItem::follow() {
    const bool present = shown_ && !blank_;
    // Nor does an assistive technology find it, or press it, or the keyboard reach it.
    accessibleShown(this, present);
    followFocus(this, present);
    for (QWidget* part : findChildren<QWidget*>()) {
        followFocus(part, present);
    }
}

void FadingItem::setOpacity(double opacity) {
    if (opacity != opacity_) {
        opacity_ = opacity;
        update();
    }
}

} // namespace corvane::app
