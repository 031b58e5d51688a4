/*
 * Runs queued functions one after another on a single thread, in the order run received them.
 * Destruction waits until the queue is empty, because the jthread joins and loop returns only once
 * nothing is left.
 */
#include "testing/control/FileWorker.hpp"

#include <pthread.h>

#include <stdexcept>

namespace corvane::app {

FileWorker::FileWorker(std::string threadName, const JThreadStart& start) : name_(std::move(threadName)) {
    if (const auto noThread = threadStartFailure(
            [&] { thread_ = startJThread(start, [this](std::stop_token stop) { loop(stop); }); })) {
        throw std::runtime_error("the thread " + name_ + " could not start: " + *noThread);
    }
}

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
    // Linux refuses thread names longer than 15 bytes plus the terminator, so a long one is cut to
    // fit.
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
        // Called with the lock released, so run() can add work meanwhile. An exception leaving
        // this thread would end the program, so a job has to catch its own.
        next();
    }
}

} // namespace corvane::app
