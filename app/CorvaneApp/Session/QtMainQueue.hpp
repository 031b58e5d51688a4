#pragma once

#include "CorvaneClient/Link/MainQueue.hpp"

#include <QPointer>

#include <thread>

class QObject;

namespace corvane::app {

// The main queue on Qt's event loop: queued invocations through the application object, timers by
// QTimer, both guarded by a pointer to an owner on the GUI thread. Work that arrives after the
// owner is gone is dropped, so a late pump never reaches a destroyed session.
class QtMainQueue : public MainQueue {
public:
    // Made on the GUI thread, after the QCoreApplication.
    explicit QtMainQueue(QObject* owner);

    void post(Task fn) override;
    std::shared_ptr<TimerHandle> postAfter(Duration delay, Task fn) override;
    bool isMainThread() const override;

private:
    QPointer<QObject> owner_;
    std::thread::id thread_;
};

} // namespace corvane::app
