/*
 * Empties the key fields of registered forms when a top-level window gets a close event and when
 * the application is about to quit. Forms join through watch and leave through forget, and both
 * reach one shared object that filters the application's events.
 */
#include "Assistant/KeyFieldGuard.hpp"

#include "Assistant/AddKeyForm.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace corvane::app {

KeyFieldGuard::KeyFieldGuard() : QObject(QCoreApplication::instance()) {
    QCoreApplication::instance()->installEventFilter(this);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                     [this] { emptyAll(); });
}

KeyFieldGuard* KeyFieldGuard::instance() {
    // Owned by the application: a test program's next application gets its own.
    static QPointer<KeyFieldGuard> guard;
    if (!guard) {
        guard = new KeyFieldGuard();
    }
    return guard;
}

void KeyFieldGuard::watch(AddKeyForm* form) {
    instance()->forms_.emplace_back(form);
}

void KeyFieldGuard::forget(AddKeyForm* form) {
    auto& forms = instance()->forms_;
    // A QPointer whose form is already destroyed reads as null, so such leftovers are swept out
    // here too.
    std::erase_if(forms, [form](const QPointer<AddKeyForm>& f) { return !f || f == form; });
}

bool KeyFieldGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
        if (QWidget* focus = static_cast<QWidget*>(watched)->focusWidget()) {
            focus->clearFocus();
        }
        emptyAll();
    }
    // False lets the event go on, so the window still closes as usual.
    return false;
}

void KeyFieldGuard::emptyAll() {
    for (const QPointer<AddKeyForm>& form : forms_) {
        if (form) {
            form->emptyKey();
        }
    }
}

} // namespace corvane::app
