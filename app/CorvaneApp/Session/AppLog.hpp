#pragma once

#include "CorvaneClient/Link/Environment.hpp"
#include "Session/Logger.hpp"

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace corvane::app {

class WaterfallSignposts;

// The app's one logger: each line goes to the log file, to standard error and to the journal.
// Callable from any thread; nothing here ever fails toward the caller.
class AppLog : public Logger {
public:
    // A file larger than this at start-up is moved to <path>.1 first.
    static constexpr int64_t rotateAbove = 5'242'880;

    struct Outputs {
        int stderrFd = STDERR_FILENO;
        // Also skipped when JOURNAL_STREAM shows standard error already goes to the journal.
        bool journal = true;
    };

    // CORVANE_APP_LOG when set and not empty, else the state directory's app.log.
    static std::string defaultPath(const Environment& env);
    // On the process environment, made on first use.
    static AppLog& shared();
    // CORVANE_APP_LOG_LEVEL: "trace" also writes the waterfall's signposts to `log` under the category
    // "waterfall", each row and each draw; "info" or none leaves them counted only. Any other value
    // is said once in the log and read as "info".
    static void followLevel(const Environment& env, std::shared_ptr<Logger> log,
                            WaterfallSignposts& signposts);

    // Makes the directory (0700), rotates, opens the file (0600, appending, no link followed).
    explicit AppLog(std::string path, Outputs outputs);
    ~AppLog() override;
    AppLog(const AppLog&) = delete;
    AppLog& operator=(const AppLog&) = delete;

    void log(std::string_view category, std::string_view message) override;
    // Hands what was written to the disk (at quit).
    void flush() override;

    const std::string& path() const { return path_; }
    std::string filePath() const override { return path_; }
    bool fileOpen() const { return fd_ >= 0; }

private:
    std::string path_;
    Outputs outputs_;
    int fd_ = -1;
    std::mutex mu_;
};

} // namespace corvane::app
