#include "Theme/PopupFocus.hpp"

#include <QEvent>
#include <QFocusEvent>
#include <QWidget>
#include <QWindow>

namespace corvane::app {

namespace {

class FocusOutToPopup : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The reason Qt gives a window's focus-out when the window taking the keyboard is a popup.
        if (event->type() == QEvent::FocusOut &&
            static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason) {
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void keepWindowQuietUnder(QWidget* popup) {
    QWidget* over = popup->parentWidget() != nullptr ? popup->parentWidget()->window() : nullptr;
    QWindow* handle = over != nullptr ? over->windowHandle() : nullptr;
    if (handle != nullptr) {
        // Owned by the popup: once it goes, so does the filter.
        handle->installEventFilter(new FocusOutToPopup(popup));
    }
}

} // namespace corvane::app
