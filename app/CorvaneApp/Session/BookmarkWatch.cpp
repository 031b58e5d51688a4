/*
 * Turns inotify events on one directory into calls of onChange. open sets up the descriptor and
 * the watch, the socket notifier calls drain when the descriptor is readable, and drain empties it
 * before reporting.
 */
#include "Session/BookmarkWatch.hpp"

#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace corvane::app {

std::shared_ptr<BookmarkWatch> BookmarkWatch::open(const std::string& dir, std::function<void()> onChange) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    constexpr uint32_t events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE;
    // IN_ONLYDIR makes the call fail if the path is not a directory. Until the object is built,
    // the descriptor has to be closed here; afterwards the destructor owns that.
    if (::inotify_add_watch(fd, dir.c_str(), events | IN_ONLYDIR) < 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_shared<BookmarkWatch>(fd, std::move(onChange));
}

BookmarkWatch::BookmarkWatch(int fd, std::function<void()> onChange)
    : fd_(fd), onChange_(std::move(onChange)),
      notifier_(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read)) {
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
}

BookmarkWatch::~BookmarkWatch() {
    // The notifier goes first, so it never watches a closed descriptor whose number may be reused.
    notifier_.reset();
    ::close(fd_);
}

void BookmarkWatch::drain() {
    // The events themselves do not matter, only that the directory changed: read them all, then
    // reload once.
    alignas(struct inotify_event) char buf[4096];
    bool any = false;
    while (true) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            any = true;
            continue;
        }
        // An interrupted read is retried; on an empty queue the non-blocking read fails with
        // EAGAIN and ends the loop.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        break;
    }
    if (any && onChange_) {
        onChange_();
    }
}

} // namespace corvane::app
