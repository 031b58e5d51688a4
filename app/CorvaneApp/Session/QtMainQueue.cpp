#include "Session/QtMainQueue.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace corvane::app {

QtMainQueue::QtMainQueue(QObject* owner) : owner_(owner), thread_(std::this_thread::get_id()) {}

void QtMainQueue::post(Task fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    // The guard is only copied here (its count is atomic) and read on the GUI thread.
    QMetaObject::invokeMethod(
        app,
        [owner = owner_, fn = std::move(fn)] {
            if (owner) {
                fn();
            }
        },
        Qt::QueuedConnection);
}

std::shared_ptr<TimerHandle> QtMainQueue::postAfter(Duration delay, Task fn) {
    auto handle = std::make_shared<TimerHandle>();
    // A timer starts on its context's thread, so the start is queued there first.
    post([owner = owner_, delay, handle, fn = std::move(fn)]() mutable {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
        QTimer::singleShot(ms, Qt::PreciseTimer, owner.data(), [handle, fn = std::move(fn)] {
            if (!handle->cancelled()) {
                fn();
            }
        });
    });
    return handle;
}

bool QtMainQueue::isMainThread() const {
    return std::this_thread::get_id() == thread_;
}

} // namespace corvane::app
