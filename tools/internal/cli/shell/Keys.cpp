/*
 * Reads the terminal in two ways: single keys through a background thread, and whole lines on the
 * caller's own thread. keyPresses switches the terminal to cbreak mode, then starts readKeys,
 * which pushes bytes into a bounded queue until input ends and then closes it. The caller takes
 * keys from that queue and calls restore when done. readTerminalLine uses no thread or queue, so
 * its wait can end with the context.
 */
#include "internal/cli/shell/Keys.hpp"

#include "internal/ui/Terminal.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace corvane::tools::cli {

void readKeys(int fd, std::istream* in, const std::shared_ptr<KeyQueue>& queue) {
    while (true) {
        char c = 0;
        if (fd >= 0) {
            const ssize_t n = read(fd, &c, 1);
            // A signal that interrupts the read is not the end of input, so it must not close the
            // queue.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
        } else if (in == nullptr || !in->get(c)) {
            break;
        }
        // A full queue drops the key; this reader is the only producer, so the room it sees stays.
        if (queue->size() < queue->capacity()) {
            (void)queue->push(c, Context());
        }
    }
    // Closing tells the consumer that no more keys will come.
    queue->close(std::nullopt);
}

Result<KeyInput> keyPresses(App& app) {
    KeyInput out;
    // An empty function rather than none, so callers can call restore on each path without testing
    // it.
    out.restore = [] {};
    if (!app.IsInTTY || !app.IsInTTY()) {
        return out;
    }
    // A negative descriptor means input comes from the stream, which has no mode to change. If
    // cbreak fails, restore stays the no-op and the reader still starts.
    if (app.StdinFd >= 0) {
        ui::TerminalResult r = ui::cbreak(app.StdinFd);
        if (r.error.empty()) {
            out.restore = r.mode.release();
        }
    }
    out.queue = std::make_shared<KeyQueue>(kKeyQueueCapacity);
    if (const auto noThread = common::threadStartFailure([&] {
            // The detached thread can outlive this call, so it copies the descriptor, the stream
            // pointer and a share of the queue instead of referring to app or out.
            common::startThread(app.threadStart, [fd = app.StdinFd, in = app.Stdin, q = out.queue] {
                readKeys(fd, in, q);
            }).detach();
        })) {
        out.restore();
        return Error::text("the thread that reads key presses could not start: " + *noThread);
    }
    return out;
}

Result<std::function<void()>> noEcho(int fd) {
    ui::TerminalResult r = ui::noEcho(fd);
    if (!r.error.empty()) {
        return Error::text(r.error);
    }
    return r.mode.release();
}

Result<std::string> readTerminalLine(const Context& ctx, int fd) {
    std::string line;
    while (true) {
        if (auto err = ctx.err()) {
            return *err;
        }
        // Waiting in slices of 100 ms lets the loop notice an ended context even when nobody
        // types.
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) {
            return Error::text(std::strerror(errno));
        }
        // Looked at again after the wait: nothing is read once the context has ended.
        if (ready <= 0 || ctx.done()) {
            continue;
        }
        // A canonical terminal hands over at most one line per read.
        char buf[512];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n < 0) {
            return Error::text(std::strerror(errno));
        }
        if (n == 0) {
            return line;
        }
        // A line longer than the buffer is gathered over several reads. For "abc\n" the newline is
        // found at 3 and resize leaves "abc".
        line.append(buf, static_cast<size_t>(n));
        if (const size_t end = line.find('\n'); end != std::string::npos) {
            line.resize(end);
            return line;
        }
    }
}

} // namespace corvane::tools::cli
