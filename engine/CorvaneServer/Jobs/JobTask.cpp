#include "CorvaneServer/Jobs/JobTask.hpp"

#include <utility>

#include "EngineCore/ThreadName.hpp"

namespace corvane::server {

JobTask JobTask::start(const std::string& name, Body body, const engine::JThreadStart& startThread) {
    JobTask task;
    task.end_ = std::make_shared<End>();
    task.thread_ = engine::startJThread(
        startThread, [name, end = task.end_, body = std::move(body)](std::stop_token stop) mutable {
            engine::setCurrentThreadName(name);
            body(std::move(stop));
            // What the body captured goes before the sign, so a join after it never waits on a release.
            body = nullptr;
            {
                std::lock_guard lock(end->mutex);
                end->ended = true;
            }
            end->returned.notify_all();
        });
    return task;
}

JobTask& JobTask::operator=(JobTask&& other) noexcept {
    if (this != &other) {
        release();
        thread_ = std::move(other.thread_);
        end_ = std::move(other.end_);
    }
    return *this;
}

JobTask::~JobTask() {
    release();
}

void JobTask::release() noexcept {
    if (!thread_.joinable())
        return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
        return;
    }
    thread_.request_stop();
    thread_.join();
}

void JobTask::requestStop() noexcept {
    if (thread_.joinable())
        thread_.request_stop();
}

bool JobTask::stopRequested() const noexcept {
    return thread_.get_stop_token().stop_requested();
}

bool JobTask::ended() const {
    if (!end_)
        return true;
    std::lock_guard lock(end_->mutex);
    return end_->ended;
}

bool JobTask::Ending::waitUntil(std::chrono::steady_clock::time_point deadline) const {
    if (!end_)
        return true;
    std::unique_lock lock(end_->mutex);
    return end_->returned.wait_until(lock, deadline, [&] { return end_->ended; });
}

bool JobTask::joinBy(std::chrono::steady_clock::time_point deadline) {
    if (!thread_.joinable())
        return true;
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
        return true;
    }
    const bool returned = ending().waitUntil(deadline);
    if (returned)
        thread_.join();
    else
        thread_.detach();
    return returned;
}

} // namespace corvane::server
