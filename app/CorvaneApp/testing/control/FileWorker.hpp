#pragma once

#include "common/ThreadStart.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace corvane::app {

// One thread that does the channel's file work in order (answers, pictures, the stage file), so the
// GUI thread never waits on a disk.
class FileWorker {
public:
    // Throws std::runtime_error naming the thread when it cannot start (tests hand in a start that fails).
    explicit FileWorker(std::string threadName, const JThreadStart& start = {});
    ~FileWorker();
    FileWorker(const FileWorker&) = delete;
    FileWorker& operator=(const FileWorker&) = delete;

    void run(std::function<void()> work);

private:
    void loop(std::stop_token stop);

    std::string name_;
    std::mutex mu_;
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> work_;
    std::jthread thread_;
};

} // namespace corvane::app
