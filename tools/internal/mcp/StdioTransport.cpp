/*
 * Runs one session over a pair of file descriptors. The loop polls the input and feeds the bytes
 * to a LineReader, which hands lines to the Connection; the messages the Connection sends go out
 * through writeAll. End of input, a read failure and the end of the context all leave the loop
 * towards the same conn.close().
 */
#include "internal/mcp/StdioTransport.hpp"

#include "internal/mcp/Connection.hpp"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace corvane::tools::mcp {

namespace {

// Each message leaves in one write(2) where the pipe takes it whole; a short write is finished.
void writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // A signal interrupted the call before any byte was written, so the same bytes are
            // tried again.
            if (errno == EINTR) {
                continue;
            }
            return; // the client went away; its end of input follows
        }
        done += static_cast<size_t>(n);
    }
}

} // namespace

MaybeError serveStdio(const Context& ctx, const Server& server, int inFd, int outFd) {
    // An optional lets the constructor run inside the try block while the connection lives on
    // after it.
    std::optional<Connection> made;
    try {
        made.emplace(
            server, [outFd](const Json& msg) { writeAll(outFd, dumpLine(msg)); }, ctx);
    } catch (const std::runtime_error& e) {
        return Error::text(e.what());
    }
    Connection& conn = *made;
    LineReader reader([&conn](std::string_view line) { conn.receive(line); }, [&conn] { conn.oversized(); });
    std::vector<char> buf(64 * 1024);
    MaybeError failure;
    while (!ctx.done()) {
        pollfd p{inFd, POLLIN, 0};
        // The wait is limited to 100 ms so that the loop looks at ctx.done() again even when the
        // client sends nothing.
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = Error::text(std::string("reading standard input: ") + std::strerror(errno));
            break;
        }
        if (ready == 0) {
            continue;
        }
        const ssize_t n = ::read(inFd, buf.data(), buf.size());
        if (n < 0) {
            // Neither is a failure: a signal came in between, or a non-blocking descriptor had
            // nothing to give after all. The loop polls again.
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            failure = Error::text(std::string("reading standard input: ") + std::strerror(errno));
            break;
        }
        if (n == 0) {
            // Hands on a last line that the client did not end with a newline.
            reader.finish();
            break;
        }
        reader.feed(std::string_view(buf.data(), static_cast<size_t>(n)));
    }
    conn.close();
    return failure;
}

} // namespace corvane::tools::mcp
