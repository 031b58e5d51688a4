/*
 * Stores a part's order as a dynamic property on the widget, then finds it by climbing the parents
 * until one carries it.
 */
#include "Theme/TabPart.hpp"

#include <QVariant>
#include <QWidget>

namespace corvane::app {

namespace {

constexpr const char* partProperty = "corvane.tabPart";

} // namespace

void declareTabPart(QWidget* part, TabPart order) {
    if (part != nullptr) {
        part->setProperty(partProperty, static_cast<int>(order));
    }
}

std::optional<TabPart> tabPartOf(const QWidget* w, const QWidget* top) {
    for (; w != nullptr && w != top; w = w->parentWidget()) {
        // Validity marks a declaration, not the number: placeSwitch is 0.
        const QVariant declared = w->property(partProperty);
        if (declared.isValid()) {
            return static_cast<TabPart>(declared.toInt());
        }
    }
    return std::nullopt;
}

} // namespace corvane::app
