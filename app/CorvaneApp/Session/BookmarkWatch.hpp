#pragma once

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace corvane::app {

// Watches the directory of the bookmark file with inotify on the GUI thread's event loop: entries
// made, removed, moved in or out, or closed after writing. A save by rename shows as a move into
// the directory. onChange runs once for each batch of events read.
class BookmarkWatch {
public:
    // None when the directory cannot be watched.
    static std::shared_ptr<BookmarkWatch> open(const std::string& dir, std::function<void()> onChange);
    ~BookmarkWatch();
    BookmarkWatch(const BookmarkWatch&) = delete;
    BookmarkWatch& operator=(const BookmarkWatch&) = delete;

    int fd() const { return fd_; }

    BookmarkWatch(int fd, std::function<void()> onChange);

private:
    void drain();

    int fd_;
    std::function<void()> onChange_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace corvane::app
