/*
 * Serves one client at a time from a single thread: serve accepts, sends the header, reads
 * commands and streams samples in one poll loop, and it alone uses the client socket. The test
 * side reaches it through options fixed at construction, atomics for stop, drop and the byte
 * count, and a command list and connection counts guarded by a mutex. Changes to the guarded state
 * are announced on changed_, where the waiting methods sleep. Paced streams compare the bytes sent
 * with the time elapsed, so sending catches up after a delay.
 */
#pragma once

// A stand-in rtl_tcp server on 127.0.0.1 for tests: it sends a chosen 12-byte header (or a bad or
// short one), streams cu8 bytes from a buffer, records every 5-byte command, and can stall, drop the
// link and accept again. The fake-rtltcp program wraps it for end-to-end tests.

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "FakeBandSignal.hpp"

namespace corvane::engine::testing {

class FakeRTLTCPServer {
public:
    struct Options {
        std::uint32_t tuner = 5; // R820T
        std::uint32_t gainCount = 29;
        std::optional<std::string> header;        // sent instead of "RTL0" + tuner + gain count
        bool closeAfterHeader = false;            // drop each connection right after the header
        bool stall = false;                       // accept, then send nothing at all
        std::string samples;                      // cu8 bytes streamed after the header
        bool loopSamples = true;                  // repeat them; otherwise send once and keep the link open
        std::uint64_t bytesPerSecond = 0;         // pace the stream; 0 sends as fast as the client reads
        std::uint16_t port = 0;                   // 0 picks a free port
        std::chrono::milliseconds headerDelay{0}; // a slow server: the header comes this late
        // A slow link once the radio is opened again: after the first connection the header comes
        // one byte at a time, this far apart (each byte inside a client's receive time-out).
        std::chrono::milliseconds reopenedHeaderByteDelay{0};
        // Band mode: samples made at the client's centre and rate, paced at that rate, instead of
        // `samples`.
        std::shared_ptr<FakeBandSignal> band;
        // Called on the server thread for every command (the fake-rtltcp program's log).
        std::function<void(std::uint8_t code, std::uint32_t parameter)> onCommand;
    };

    struct Command {
        int connection = 0; // 1 for the first accepted connection
        std::uint8_t code = 0;
        std::uint32_t parameter = 0;
        friend bool operator==(const Command&, const Command&) = default;
    };

    explicit FakeRTLTCPServer(Options options) : options_(std::move(options)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0)
            throw std::runtime_error("socket failed");
        // Lets a fixed port be bound again while connections of an earlier run are still in
        // TIME_WAIT.
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(options_.port);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0) {
            // Read before close, which may overwrite errno. The socket is closed by hand because a
            // constructor that throws gets no destructor call.
            const std::string reason = std::strerror(errno);
            ::close(listener_);
            throw std::runtime_error("cannot listen: " + reason);
        }
        // With port 0 the kernel has picked the port at bind, so the real number is asked for
        // here.
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, when the socket listens and port_ is set. A client can connect as soon as
        // the constructor returns.
        thread_ = std::thread([this] { serve(); });
    }

    ~FakeRTLTCPServer() {
        // The loop checks stop_ between polls of at most 20 ms, though a header delay in progress
        // is slept out first. The listener is closed only after the join, because the loop still
        // polls it.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    // The thread holds this, so the object must stay where it was built.
    FakeRTLTCPServer(const FakeRTLTCPServer&) = delete;
    FakeRTLTCPServer& operator=(const FakeRTLTCPServer&) = delete;

    std::uint16_t port() const { return port_; }

    std::vector<Command> commands() const {
        std::lock_guard guard(mutex_);
        return commands_;
    }

    // The commands of one connection, as (code, parameter) pairs.
    std::vector<std::pair<std::uint8_t, std::uint32_t>> commandsOf(int connection) const {
        std::vector<std::pair<std::uint8_t, std::uint32_t>> out;
        for (const auto& c : commands())
            if (c.connection == connection)
                out.emplace_back(c.code, c.parameter);
        return out;
    }

    bool waitForCommands(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        std::unique_lock guard(mutex_);
        // Counts commands over all connections. True at once if enough have already arrived, false
        // when the time runs out.
        return changed_.wait_for(guard, timeout, [&] { return commands_.size() >= count; });
    }

    // Connections accepted, and those that have ended since.
    int accepted() const {
        std::lock_guard guard(mutex_);
        return accepted_;
    }
    bool waitForClosed(int count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, timeout, [&] { return closed_ >= count; });
    }

    std::uint64_t bytesSent() const { return bytesSent_.load(); }
    // Counts sample bytes the kernel accepted, not the header and not what the client has read.
    // The counter changes without a notify on changed_, so this polls it every millisecond.
    bool waitForBytesSent(std::uint64_t bytes,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (bytesSent_.load() < bytes) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Closes the current connection as a server that went away; later connections are served again.
    void dropLink() {
        // Only asks: serve closes the socket on its own thread and clears the flag, which ends the
        // wait below. The flag is cleared with no client connected too, so the call does not hang
        // then.
        drop_ = true;
        std::unique_lock guard(mutex_);
        changed_.wait_for(guard, std::chrono::seconds(20), [&] { return !drop_; });
    }

private:
    std::string headerBytes() const {
        if (options_.header)
            return *options_.header;
        std::string header = "RTL0";
        // Big-endian, highest byte first: tuner 5 becomes 00 00 00 05 and gain count 29 becomes 00
        // 00 00 1D, which with "RTL0" makes 12 bytes.
        for (const std::uint32_t value : {options_.tuner, options_.gainCount}) {
            for (int shift = 24; shift >= 0; shift -= 8)
                header.push_back(static_cast<char>(value >> shift));
        }
        return header;
    }

    // Leaves fd at -1, which serve takes as having no client, so it goes back to accepting.
    void closeConnection(int& fd) {
        // Read what the client sent first, so that closing does not reset the link.
        char sink[256];
        while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
        fd = -1;
        {
            // Counted after the socket is closed, so a successful waitForClosed means the close
            // has already happened.
            std::lock_guard guard(mutex_);
            ++closed_;
        }
        changed_.notify_all();
    }

    // Sends all of `bytes` unless the link fails; false then.
    static bool sendAll(int fd, const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // A send may take only part of the data, so the loop goes on from what was accepted.
            // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that
            // would end the process.
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    bool sendHeader(int fd) {
        const std::string header = headerBytes();
        bool reopened = false;
        {
            std::lock_guard guard(mutex_);
            // serve has already counted this connection, so the first one sees 1 and any later one
            // sees more.
            reopened = accepted_ > 1;
        }
        if (!reopened || options_.reopenedHeaderByteDelay.count() <= 0)
            return sendAll(fd, header);
        // The delay comes before each byte: 12 bytes at 100 ms take about 1.2 s. Checking stop_
        // every time keeps shutdown from waiting for the whole header.
        for (const char byte : header) {
            std::this_thread::sleep_for(options_.reopenedHeaderByteDelay);
            if (stop_ || !sendAll(fd, std::string(1, byte)))
                return false;
        }
        return true;
    }

    void readCommands(std::string& pending) {
        // TCP may split or join commands, so only whole groups of five bytes are taken. From 7
        // bytes, one command is read and 2 bytes stay for the next call.
        while (pending.size() >= 5) {
            const auto* b = reinterpret_cast<const unsigned char*>(pending.data());
            // The bytes 01 05 F5 E1 00 give code 1 and parameter 0x05F5E100, which is 100,000,000.
            // Reading them as unsigned keeps bytes from 0x80 up from turning negative.
            const std::uint32_t parameter = (std::uint32_t{b[1]} << 24) | (std::uint32_t{b[2]} << 16) |
                                            (std::uint32_t{b[3]} << 8) | std::uint32_t{b[4]};
            // The callback and the band signal get the command before it is recorded, so when
            // waitForCommands returns true the band has already applied it. No lock is held during
            // either call.
            if (options_.onCommand)
                options_.onCommand(b[0], parameter);
            if (options_.band)
                options_.band->command(b[0], parameter);
            {
                std::lock_guard guard(mutex_);
                commands_.push_back(Command{accepted_, b[0], parameter});
            }
            changed_.notify_all();
            pending.erase(0, 5);
        }
    }

    void serve() {
        int fd = -1;
        std::size_t offset = 0;
        std::string pending;
        auto started = std::chrono::steady_clock::now();
        std::uint64_t sentOnLink = 0;
        std::uint64_t bandPace = 0;
        std::string bandOut;
        std::size_t bandOffset = 0;
        while (!stop_) {
            if (fd >= 0 && drop_)
                closeConnection(fd);
            if (drop_) {
                {
                    // The flag is atomic, but clearing it under the mutex keeps the change from
                    // falling between the check and the sleep in dropLink, which would lose the
                    // wake-up.
                    std::lock_guard guard(mutex_);
                    drop_ = false;
                }
                changed_.notify_all();
            }
            if (fd < 0) {
                pollfd listening{listener_, POLLIN, 0};
                // The short time-out brings the loop round to see stop_ and drop_ when nobody
                // connects.
                if (::poll(&listening, 1, 20) <= 0)
                    continue;
                fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    continue;
                {
                    std::lock_guard guard(mutex_);
                    ++accepted_;
                }
                changed_.notify_all();
                // Each link starts afresh: samples from the first byte, no half command left from
                // the previous client, and a new pace clock.
                offset = 0;
                pending.clear();
                sentOnLink = 0;
                bandOut.clear();
                bandOffset = 0;
                started = std::chrono::steady_clock::now();
                if (options_.headerDelay.count() > 0)
                    std::this_thread::sleep_for(options_.headerDelay);
                // A stalled link stays open without a header, and its commands are still read.
                // stall is tested first, so it wins over closeAfterHeader.
                if (!options_.stall && (!sendHeader(fd) || options_.closeAfterHeader))
                    closeConnection(fd);
                continue;
            }

            // Without looping, streaming ends once offset reaches the end of the samples, and the
            // link then stays open only for commands.
            bool streaming = !options_.stall && (options_.band || !options_.samples.empty()) &&
                             (options_.band || options_.loopSamples || offset < options_.samples.size());
            std::uint64_t pace = options_.bytesPerSecond;
            if (options_.band) {
                // Two bytes per IQ pair: a rate of 2,400,000 needs 4,800,000 bytes a second.
                pace = 2 * std::uint64_t{options_.band->rate()};
                if (pace != bandPace) {
                    // A new rate paces from now on.
                    bandPace = pace;
                    // Old bytes must not be measured against the new rate. After 10 s at 4,800,000
                    // bytes a second, halving the rate would otherwise silence the stream for
                    // another 10 s.
                    started = std::chrono::steady_clock::now();
                    sentOnLink = 0;
                }
            }
            if (streaming && pace > 0) {
                const double elapsed =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                // Sends only while behind schedule: at 1,000,000 bytes a second, 0.5 s after the
                // start, it goes on until 500,000 bytes are out. One send may overshoot, and the
                // following rounds then wait.
                streaming = static_cast<double>(sentOnLink) < elapsed * static_cast<double>(pace);
            }
            // POLLOUT is requested only when there is something to send. An idle socket is nearly
            // always writable, so poll would return at once and the loop would spin.
            pollfd link{fd, static_cast<short>(POLLIN | (streaming ? POLLOUT : 0)), 0};
            if (::poll(&link, 1, streaming ? 20 : 2) <= 0)
                continue;
            if (link.revents & (POLLIN | POLLHUP | POLLERR)) {
                char bytes[4096];
                const ssize_t n = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
                // Zero means the client closed its side. EAGAIN and EINTR only mean nothing was
                // read this time, so the link stays.
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    closeConnection(fd);
                    continue;
                }
                if (n > 0) {
                    pending.append(bytes, static_cast<std::size_t>(n));
                    readCommands(pending);
                }
            }
            if (streaming && (link.revents & POLLOUT) && options_.band) {
                if (bandOffset == bandOut.size()) {
                    bandOut = options_.band->next(8192);
                    bandOffset = 0;
                }
                const ssize_t n = ::send(fd, bandOut.data() + bandOffset, bandOut.size() - bandOffset,
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    bandOffset += static_cast<std::size_t>(n);
                    sentOnLink += static_cast<std::uint64_t>(n);
                    bytesSent_ += static_cast<std::uint64_t>(n);
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    closeConnection(fd);
                }
            } else if (streaming && (link.revents & POLLOUT)) {
                // Reached at the end only when looping, since otherwise streaming is already
                // false.
                if (offset == options_.samples.size())
                    offset = 0;
                // At most 262,144 bytes go out per round, so commands are read in between. A paced
                // stream takes at most 16,384, because the pace is checked only between sends and
                // a large chunk would overshoot it.
                std::size_t chunk = std::min<std::size_t>(options_.samples.size() - offset, 1 << 18);
                if (options_.bytesPerSecond > 0)
                    chunk = std::min<std::size_t>(chunk, 16384);
                const ssize_t n =
                    ::send(fd, options_.samples.data() + offset, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    offset += static_cast<std::size_t>(n);
                    sentOnLink += static_cast<std::uint64_t>(n);
                    bytesSent_ += static_cast<std::uint64_t>(n);
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    closeConnection(fd);
                }
            }
        }
        if (fd >= 0)
            closeConnection(fd);
    }

    Options options_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> drop_{false};
    std::atomic<std::uint64_t> bytesSent_{0};
    // Mutable, as is the condition variable, so that the const getters and waits can lock it.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Command> commands_;
    int accepted_ = 0;
    int closed_ = 0;
};

} // namespace corvane::engine::testing
