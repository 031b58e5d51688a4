#include "CorvaneClient/Link/CallPool.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace corvane::app {

CallPool::CallPool(int threads, const char* name, int niceness, ThreadStart start) {
    // Room first: once a thread runs, keeping it cannot fail.
    threads_.reserve(static_cast<std::size_t>(std::max(threads, 0)));
    for (int i = 0; i < threads; ++i) {
        {
            std::lock_guard lock(shared_->mu);
            ++shared_->running;
        }
        auto entry = [s = shared_, niceness] {
            // On Linux a nice value is per thread: only this worker yields to the GUI thread.
            if (niceness != 0) {
                ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), niceness);
            }
            work(s);
        };
        if (const auto noThread =
                threadStartFailure([&] { threads_.push_back(startThread(start, entry)); })) {
            // The threads that did start have no job yet: they end at once, and no half-made
            // pool is left running.
            {
                std::lock_guard lock(shared_->mu);
                --shared_->running;
                shared_->stopping = true;
            }
            shared_->cv.notify_all();
            for (std::thread& t : threads_) {
                t.join();
            }
            throw CallUnstarted(*noThread);
        }
        ::pthread_setname_np(threads_.back().native_handle(), name);
    }
}

CallPool::CallPool(ThreadEach each) : each_(std::move(each)) {}

CallPool::~CallPool() {
    stop(std::chrono::seconds(1));
}

bool CallPool::submit(Job job) {
    if (each_) {
        return startOwn(std::move(job));
    }
    {
        std::lock_guard lock(shared_->mu);
        if (shared_->stopping) {
            return false;
        }
        if (!threads_.empty()) {
            shared_->jobs.push_back(std::move(job));
            job = nullptr;
        }
    }
    if (job) {
        job();
        return true;
    }
    shared_->cv.notify_one();
    return true;
}

bool CallPool::stop(std::chrono::milliseconds bound) {
    std::unique_lock lock(shared_->mu);
    shared_->stopping = true;
    shared_->cv.notify_all();
    const bool all = shared_->exited.wait_for(lock, bound, [this] { return shared_->running == 0; });
    lock.unlock();
    for (std::thread& t : threads_) {
        if (t.joinable()) {
            if (all) {
                t.join();
            } else {
                t.detach();
            }
        }
    }
    return all;
}

bool CallPool::startOwn(Job job) {
    {
        std::lock_guard lock(shared_->mu);
        if (shared_->stopping) {
            return false;
        }
        ++shared_->running;
    }
    auto entry = [s = shared_, name = each_->name, job = std::move(job)]() mutable {
        ::pthread_setname_np(::pthread_self(), name);
        job();
        // Nothing of the job outlives the count a stop waits on.
        job = nullptr;
        std::lock_guard lock(s->mu);
        --s->running;
        s->exited.notify_all();
    };
    try {
        std::thread thread = startThread(each_->start, std::move(entry));
        // Counted, not joined: stop() waits for the job's end, after which the thread holds nothing.
        if (thread.joinable()) {
            thread.detach();
        }
    } catch (const std::exception& e) {
        {
            std::lock_guard lock(shared_->mu);
            --shared_->running;
        }
        shared_->exited.notify_all();
        throw CallUnstarted(e.what());
    }
    return true;
}

void CallPool::work(const std::shared_ptr<Shared>& s) {
    std::unique_lock lock(s->mu);
    for (;;) {
        s->cv.wait(lock, [&] { return s->stopping || !s->jobs.empty(); });
        if (s->jobs.empty()) {
            break;
        }
        Job job = std::move(s->jobs.front());
        s->jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
    --s->running;
    s->exited.notify_all();
}

} // namespace corvane::app
