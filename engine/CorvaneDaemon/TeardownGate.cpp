/*
 * Guards three flags with one mutex and signals one condition variable when a step or the stop
 * ends. The step itself runs outside the lock, so arm() can set its flag during a step and then
 * wait for it.
 */
#include "CorvaneDaemon/TeardownGate.hpp"

namespace corvane::daemon {

bool TeardownGate::runStep(const std::function<void()>& step) {
    {
        std::lock_guard lock(mutex_);
        if (armed_)
            return false;
        stepRunning_ = true;
    }
    // Clears the flag from a destructor, so a step that throws cannot leave arm() waiting for
    // good.
    struct Done {
        TeardownGate& gate;
        ~Done() {
            {
                std::lock_guard lock(gate.mutex_);
                gate.stepRunning_ = false;
            }
            gate.changed_.notify_all();
        }
    } done{*this};
    step();
    return true;
}

void TeardownGate::arm() {
    std::unique_lock lock(mutex_);
    armed_ = true;
    // A step that called arm() itself would wait here for its own end.
    changed_.wait(lock, [this] { return !stepRunning_; });
}

bool TeardownGate::armed() const {
    std::lock_guard lock(mutex_);
    return armed_;
}

void TeardownGate::end() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

void TeardownGate::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !armed_ || ended_; });
}

} // namespace corvane::daemon
