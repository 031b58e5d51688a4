#include "Theme/FadingItem.hpp"

#include "Theme/AccessibilityTree.hpp"

namespace corvane::app {

FadingItem::FadingItem(QWidget* parent) : QWidget(parent) {}

void FadingItem::setShown(bool shown) {
    shown_ = shown;
    // A hidden item passes every click on, its parts too.
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    for (QWidget* part : findChildren<QWidget*>()) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    }
    // Nor does an assistive technology find it, or press it.
    accessibleShown(this, shown);
}

void FadingItem::setOpacity(double opacity) {
    if (opacity != opacity_) {
        opacity_ = opacity;
        update();
    }
}

} // namespace corvane::app
