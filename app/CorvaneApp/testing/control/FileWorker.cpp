#include "testing/control/FileWorker.hpp"

#include <pthread.h>

namespace corvane::app {

FileWorker::FileWorker(std::string threadName)
    : name_(std::move(threadName)), thread_([this](std::stop_token stop) { loop(stop); }) {}

FileWorker::~FileWorker() {
    thread_.request_stop();
    wake_.notify_all();
}

void FileWorker::run(std::function<void()> work) {
    {
        std::lock_guard lock(mu_);
        work_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void FileWorker::loop(std::stop_token stop) {
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(mu_);
            // Work already asked for is done before the thread ends: a quit's answer reaches the disk.
            wake_.wait(lock, stop, [this] { return !work_.empty(); });
            if (work_.empty()) {
                return;
            }
            next = std::move(work_.front());
            work_.pop_front();
        }
        next();
    }
}

} // namespace corvane::app
