#pragma once

#include <mutex>
#include <utility>

namespace corvane::engine {

// One value read from any thread and replaced by its owner, behind a short lock (a 16-byte
// identifier has no lock-free atomic). Never held across a call out.
template <typename T> class LockedValue {
public:
    explicit LockedValue(T value) : stored_(std::move(value)) {}
    LockedValue(const LockedValue&) = delete;
    LockedValue& operator=(const LockedValue&) = delete;

    T value() const {
        std::lock_guard lock(mutex_);
        return stored_;
    }
    void set(T value) {
        std::lock_guard lock(mutex_);
        stored_ = std::move(value);
    }
    // Changes the value in place under the lock; `change` must not call out.
    template <typename Change> void modify(Change&& change) {
        std::lock_guard lock(mutex_);
        std::forward<Change>(change)(stored_);
    }

private:
    mutable std::mutex mutex_;
    T stored_;
};

} // namespace corvane::engine
