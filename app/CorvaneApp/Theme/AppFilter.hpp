#pragma once

#include <QCoreApplication>
#include <QPointer>

namespace corvane::app {

// Puts one Filter (a QObject made with the application as its parent) on the application's events,
// once: again only after the application it watched has gone.
template <class Filter> void installAppFilterOnce() {
    static QPointer<QObject> filter;
    QCoreApplication* app = QCoreApplication::instance();
    if (filter || app == nullptr) {
        return;
    }
    filter = new Filter(app);
    app->installEventFilter(filter);
}

} // namespace corvane::app
