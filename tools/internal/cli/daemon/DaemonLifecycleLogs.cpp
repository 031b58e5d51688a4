/*
 * Prints the daemon's log and, when following, polls it for appended bytes until the context is
 * stopped. One descriptor stays open throughout, and its file offset is the record of how much was
 * already shown. On a terminal the bytes pass through a LogRelay that formats whole lines;
 * elsewhere they are copied as they are, so a pipe or file receives the log unaltered.
 */
#include "internal/cli/daemon/DaemonLifecycle.hpp"
#include "internal/cli/daemon/LogReader.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/Text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <vector>

namespace corvane::tools::cli {

namespace {

constexpr auto kFollowPoll = std::chrono::milliseconds(250);

// Copies what fd holds from where it stands to its end, bytes unchanged.
MaybeError copyRaw(int fd, std::ostream& out, std::vector<char>& buf) {
    return readChunks(fd, buf, [&out](std::string_view chunk) {
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        return flushed(out);
    });
}

// Closes the descriptor on every return from logs; a failed open leaves it negative and there is
// nothing to close.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

} // namespace

MaybeError DaemonLifecycle::logs(const Context& ctx) const {
    const std::string path = logPath();
    const Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ENOENT) {
            return fileMissing(path, "the daemon writes it once started with: corv daemon start (or pass the "
                                     "file it logs to with --log)");
        }
        return Error::wrap("cannot read the log " + path + ": %w", Error::text(systemReason(errno)));
    }
    std::ostream& out = *app_.Stdout;
    LogRelay relay(app_.Style, out);
    std::vector<char> buf(LogRelay::kChunk);
    const bool terminal = app_.IsTTY && app_.IsTTY();
    // Both branches read from the current offset to the end, so a repeated call yields only what
    // was appended since.
    auto drain = [&]() -> MaybeError { return terminal ? relay.copy(file.fd) : copyRaw(file.fd, out, buf); };
    if (MaybeError e = drain()) {
        return e;
    }
    if (!flags_.follow) {
        return std::nullopt;
    }
    if (terminal) {
        out << relay.followLine(path) << '\n';
        if (MaybeError e = flushed(out)) {
            return e;
        }
    }
    // The mutex guards no data and nothing notifies cv. With a predicate that is false each time,
    // the wait lasts the full poll interval unless the stop token cuts it short.
    std::mutex mu;
    std::condition_variable_any cv;
    while (true) {
        {
            std::unique_lock lock(mu);
            cv.wait_for(lock, ctx.stopToken(), kFollowPoll, [] { return false; });
        }
        if (ctx.stopToken().stop_requested()) {
            return std::nullopt; // Ctrl-C ends following normally
        }
        if (MaybeError e = drain()) {
            return e;
        }
    }
}

} // namespace corvane::tools::cli
