#pragma once

// A stream buffer whose text a test can wait for while the command under test writes it on its own
// thread.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <streambuf>
#include <string>

namespace corvane::tools::testing {

// A stream whose lines a test can wait for while another thread writes them.
class WatchedLines : public std::streambuf {
public:
    void waitFor(const std::string& text) {
        std::unique_lock lock(mu_);
        // Bounded only so that a broken run fails instead of hanging.
        cv_.wait_for(lock, std::chrono::seconds(60), [&] { return text_.find(text) != std::string::npos; });
    }
    std::string text() {
        std::lock_guard lock(mu_);
        return text_;
    }

protected:
    int overflow(int ch) override {
        if (ch != EOF) {
            std::lock_guard lock(mu_);
            text_.push_back(static_cast<char>(ch));
        }
        cv_.notify_all();
        return ch;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        {
            std::lock_guard lock(mu_);
            text_.append(s, static_cast<size_t>(n));
        }
        cv_.notify_all();
        return n;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::string text_;
};

} // namespace corvane::tools::testing
