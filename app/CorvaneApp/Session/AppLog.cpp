/*
 * Writes each log line to a file, to standard error and to the systemd journal. The constructor
 * settles the outputs once: it drops the journal if standard error already leads there, makes the
 * directory, rotates an oversized file and opens it. log then formats the line and writes it under
 * a mutex, so that lines from several threads don't mix. If the file can't be opened, fd_ stays
 * negative and the other outputs carry on.
 */
#include "Session/AppLog.hpp"

#include "CorvaneClient/Display/FeedModels.hpp"
#include "CorvaneClient/Text/LogLine.hpp"
#include "common/Paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <systemd/sd-journal.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <string>

namespace corvane::app {

namespace {

// Missing directories are made private; ones already there are left as they are.
void makeDirectories(const std::string& dir) {
    if (dir.empty()) {
        return;
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        return;
    }
    // Parents come first: for "/a/b/c" with only "/a" present, the call for "/a/b" runs before "c"
    // is made. A slash at position 0 is the root and ends the recursion.
    const auto slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        makeDirectories(dir.substr(0, slash));
    }
    ::mkdir(dir.c_str(), 0700);
}

void writeAll(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        // write may take only part of the bytes, so the loop goes on from where it stopped.
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return; // a full disk or a closed stream loses the line, never the app
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// JOURNAL_STREAM is "<device>:<inode>" of the stream systemd connected to the journal.
bool streamIsJournal(int fd) {
    const char* js = std::getenv("JOURNAL_STREAM");
    if (js == nullptr || *js == '\0') {
        return false;
    }
    // The variable is inherited by child processes even when their standard error is redirected,
    // so its mere presence proves nothing; device and inode have to match the descriptor.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return false;
    }
    const std::string_view v(js);
    const auto colon = v.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    unsigned long long dev = 0, ino = 0;
    const auto a = std::from_chars(v.data(), v.data() + colon, dev);
    const auto b = std::from_chars(v.data() + colon + 1, v.data() + v.size(), ino);
    return a.ec == std::errc() && b.ec == std::errc() && dev == st.st_dev && ino == st.st_ino;
}

} // namespace

std::string AppLog::defaultPath(const Environment& env) {
    if (hasNonEmpty(env, "CORVANE_APP_LOG")) {
        return env.at("CORVANE_APP_LOG");
    }
    return common::StateDirectory() + "/app.log";
}

AppLog& AppLog::shared() {
    static AppLog log(defaultPath(processEnvironment()), Outputs{});
    return log;
}

void AppLog::followLevel(const Environment& env, std::shared_ptr<Logger> log, WaterfallSignposts& signposts) {
    const auto it = env.find("CORVANE_APP_LOG_LEVEL");
    const std::string level = it == env.end() ? std::string() : it->second;
    if (level == "trace") {
        // The lambda keeps its own shared_ptr, so the logger lives as long as the signposts may
        // call it.
        signposts.trace = [log](std::string_view line) { log->log("waterfall", line); };
        return;
    }
    signposts.trace = nullptr;
    if (!level.empty() && level != "info") {
        log->log("session", "CORVANE_APP_LOG_LEVEL \"" + level +
                                "\" is not a level the app knows, so it logs at info; set trace to also log "
                                "the waterfall's rows and draws");
    }
}

AppLog::AppLog(std::string path, Outputs outputs) : path_(std::move(path)), outputs_(outputs) {
    if (outputs_.journal && streamIsJournal(outputs_.stderrFd)) {
        outputs_.journal = false;
    }
    const auto slash = path_.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        makeDirectories(path_.substr(0, slash));
    }
    struct stat st {};
    // lstat and the regular-file test leave a symbolic link where it is. A file of exactly
    // 5'242'880 bytes stays; one byte more moves it, replacing an earlier ".1".
    if (::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<int64_t>(st.st_size) > rotateAbove) {
        ::rename(path_.c_str(), (path_ + ".1").c_str());
    }
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
}

AppLog::~AppLog() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void AppLog::log(std::string_view category, std::string_view message) {
    const std::string line = logLine(std::chrono::system_clock::now(), category, message);
    {
        std::lock_guard lock(mu_);
        if (fd_ >= 0) {
            writeAll(fd_, line);
        }
        if (outputs_.stderrFd >= 0) {
            writeAll(outputs_.stderrFd, line);
        }
    }
    if (outputs_.journal) {
        const std::string c = escapedLogText(category);
        const std::string m = escapedLogText(message);
        // The texts are passed as arguments, not as the format, so a percent sign in a message is
        // printed as it is.
        sd_journal_send("MESSAGE=%s: %s", c.c_str(), m.c_str(), "SYSLOG_IDENTIFIER=Corvane",
                        "CORVANE_CATEGORY=%s", c.c_str(), nullptr);
    }
}

void AppLog::flush() {
    std::lock_guard lock(mu_);
    if (fd_ >= 0) {
        ::fdatasync(fd_);
    }
}

} // namespace corvane::app
