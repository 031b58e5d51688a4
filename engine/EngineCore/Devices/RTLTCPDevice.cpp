/*
 * Drives a radio behind an rtl_tcp server: settings go out as five-byte commands and samples come
 * back as a plain byte stream on the same socket. open() connects, reads the 12-byte greeting,
 * sends the remembered settings and starts one reader thread, which lives until close() or the
 * loss of the link. startStreaming() and stopStreaming() only arm and disarm delivery on that
 * running reader. Device and reader share one State under a single lock, and the callbacks run
 * with that lock released. After a lost link, open() must succeed again before streaming can
 * start.
 */
#include "EngineCore/Devices/RTLTCPDevice.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <semaphore>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include "EngineCore/BlockingWork.hpp"
#include "EngineCore/Devices/RTLSDRDevice.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/SampleStorage.hpp"
#include "EngineCore/ThreadName.hpp"

namespace corvane::engine {

namespace {

constexpr std::size_t blockBytes = RTLTCPDevice::blockSize * 2;

std::shared_ptr<spdlog::logger> tcpLog() {
    return logger("corvane.rtltcp");
}

// Reads byte by byte, so host byte order and alignment do not matter: 00 00 01 02 gives 258.
std::uint32_t bigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// Command parameters are 32 bits wide; a larger value saturates at 4,294,967,295 instead of
// wrapping round to a small one.
std::uint32_t clampToU32(std::uint64_t value) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// Keeps the two's complement pattern, so -1 travels as 0xFFFFFFFF.
std::uint32_t bitsOf(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

// Serves both as the starting feature set and as the baseline resendSettings() compares with. Each
// settable name needs an entry here, because that comparison looks it up with at(), which throws
// for a missing key.
FeatureMap initialRTLTCPFeatures(const std::string& endpoint) {
    return {{"tuner", FeatureValue(std::string("unknown"))},
            {"remote", FeatureValue(endpoint)},
            {"bias_tee", FeatureValue(false)},
            {"direct_sampling", FeatureValue(std::int64_t{0})},
            {"ppm_correction", FeatureValue(std::int64_t{0})},
            {"rtl_agc", FeatureValue(false)}};
}

// The command a settable feature sends, with its parameter; none for a wrong name or kind.
std::optional<std::pair<RTLTCPDevice::Op, std::uint32_t>> featureCommand(const std::string& name,
                                                                         const FeatureValue& value) {
    // At most one of the two pointers is set, so a value of the wrong kind, such as an integer for
    // bias_tee, falls through to the empty result, which setFeature() turns into an error.
    const auto* flag = std::get_if<bool>(&value);
    const auto* integer = std::get_if<std::int64_t>(&value);
    if (name == "bias_tee" && flag)
        return std::pair{RTLTCPDevice::Op::biasTee, std::uint32_t{*flag}};
    if (name == "rtl_agc" && flag)
        return std::pair{RTLTCPDevice::Op::agcMode, std::uint32_t{*flag}};
    if (name == "direct_sampling" && integer) {
        // Checked before the cast, which would turn -1 into 4,294,967,295.
        if (*integer < 0 || *integer > 2) {
            throw EngineError::invalidArgument("direct_sampling must be 0, 1 or 2", name);
        }
        return std::pair{RTLTCPDevice::Op::directSampling, static_cast<std::uint32_t>(*integer)};
    }
    if (name == "ppm_correction" && integer) {
        // Saturates before narrowing to 32 bits: 3,000,000,000 becomes 2,147,483,647 rather than a
        // negative number.
        const auto clamped = std::clamp<std::int64_t>(*integer, std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max());
        return std::pair{RTLTCPDevice::Op::frequencyCorrection, bitsOf(static_cast<std::int32_t>(clamped))};
    }
    return std::nullopt;
}

} // namespace

// Held by shared_ptr from both the device and the reader's closure, so a reader that has detached
// itself can still finish with it after the device is gone.
struct RTLTCPDevice::State {
    std::string host;
    std::uint16_t port = 0;
    std::mutex lock;
    // Notified as well when inStateCallback clears, which close() waits for.
    std::condition_variable changed; // inDeliver cleared
    DeviceDescriptor descriptor;
    DeviceStateCallback onStateChange;
    int fd = -1;
    std::thread thread;
    // Released by a reader that ends because of close(), as its last step; once it is acquired,
    // the join is short.
    std::counting_semaphore<> joined{0};
    // Set by close() and cleared by open(). It settles who owns the reader's handle: when set,
    // close() joins it; when clear, the reader detaches itself.
    bool closing = false;
    bool streaming = false;
    bool inDeliver = false;
    // A reader that lost its link has detached itself; close() waits until its state callback is done,
    // so the owner never tears down what the callback touches while it runs.
    bool inStateCallback = false;
    // Lets close() notice that it is being called from inside the state callback, where waiting
    // for that callback would never end.
    std::thread::id stateCallbackThread;
    // Goes up with each startStreaming(), which tells the reader to restart the sample index at 0.
    std::uint64_t generation = 0;
    // Shared, so the reader can call it while a stop drops it, without copying per block.
    std::shared_ptr<const SampleDelivery> deliver;
    CaptureID captureID;
    std::uint64_t centerHz = 100'000'000;
    std::uint64_t sampleRate = 2'400'000;
    GainValue gain = GainValue::automatic();
    // The settings to send again after a reconnect; the descriptor carries its own copy for
    // callers.
    FeatureMap features;
    // One block, reused for every delivery: the next recv overwrites what the callback was shown.
    SampleStorage storage{RTLTCPDevice::blockSize, SampleFormat::cu8};
    std::string tunerName = "unknown";
    std::uint32_t tunerGainCount = 0;

    std::string endpoint() const { return host + ":" + std::to_string(port); }

    DeviceDescriptor makeDescriptor(const DeviceID& id, const std::vector<FrequencyRange>& ranges) const {
        DeviceDescriptor d;
        d.id = id;
        d.driver = RTLTCPDevice::driverName;
        d.model = "rtl_tcp " + endpoint() + " (" + tunerName + ")";
        d.serial = endpoint();
        // Building a new descriptor in open() thereby also clears a disconnected state, which
        // startStreaming() would refuse.
        d.state = DeviceState::available;
        d.tuningRanges = ranges;
        d.sampleRates.assign(RTLTCPDevice::sampleRates.begin(), RTLTCPDevice::sampleRates.end());
        d.nativeFormat = SampleFormat::cu8;
        const auto table = RTLSDRDevice::knownGainTableDB(tunerName);
        GainElement tuner;
        tuner.name = "TUNER";
        if (!table.empty()) {
            tuner.minDB = *std::min_element(table.begin(), table.end());
            tuner.maxDB = *std::max_element(table.begin(), table.end());
        }
        // The steps are listed in validDB, not described by a regular spacing.
        tuner.stepDB = 0;
        tuner.supportsAuto = true;
        tuner.validDB = table;
        d.gainElements = {tuner};
        d.providesTimestamps = false;
        d.features = features;
        return d;
    }

    // With the lock held.
    void sendCommand(Op op, std::uint32_t parameter) {
        if (fd < 0)
            throw EngineError::deviceIO("rtl_tcp device is not open", descriptor.id.string());
        // The opcode comes first, then the parameter with its high byte first: 100,000,000 is
        // 0x05F5E100 and goes out as 05 F5 E1 00.
        const std::uint8_t bytes[5] = {
            static_cast<std::uint8_t>(op), static_cast<std::uint8_t>(parameter >> 24),
            static_cast<std::uint8_t>(parameter >> 16), static_cast<std::uint8_t>(parameter >> 8),
            static_cast<std::uint8_t>(parameter)};
        std::size_t sent = 0;
        // send() may take only part of the command; the rest must follow, or the server would read
        // later commands out of step.
        while (sent < sizeof bytes) {
            // MSG_NOSIGNAL makes a closed peer show up as an error here instead of raising
            // SIGPIPE, which by default ends the process.
            const ssize_t n = ::send(fd, bytes + sent, sizeof bytes - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const char* text = n < 0 ? std::strerror(errno) : "nothing was written";
                throw EngineError::deviceIO(std::string("rtl_tcp write failed: ") + text,
                                            descriptor.id.string());
            }
            sent += static_cast<std::size_t>(n);
        }
    }

    // After a reconnect the server starts from its defaults: send what the descriptor reports.
    void resendSettings() {
        // Needs the lock, as sendCommand() does. Automatic gain has no dB value and sends nothing,
        // leaving the server at its default.
        if (const auto dB = gain.dB()) {
            sendCommand(Op::tunerGainMode, 1);
            sendCommand(Op::tunerGain, bitsOf(static_cast<std::int32_t>(std::lround(*dB * 10))));
        }
        const FeatureMap initial = initialRTLTCPFeatures(endpoint());
        for (const auto& [name, value] : features) {
            // The first two are read-only and have no command; the others are sent only where they
            // differ from the initial value.
            if (name == "tuner" || name == "remote" || initial.at(name) == value)
                continue;
            if (const auto command = featureCommand(name, value))
                sendCommand(command->first, command->second);
        }
    }

    // The reader ended; false when a close() asked for it.
    bool linkLost(const std::string& reason) {
        DeviceStateCallback callback;
        DeviceState previous;
        {
            std::lock_guard guard(lock);
            // close() has already taken the thread handle and will close the socket itself, so
            // nothing may be touched here.
            if (closing)
                return false;
            ::close(fd);
            // Cleared under the lock together with the close, so no command or ioctl can reach a
            // descriptor number the system has since reused.
            fd = -1;
            // This runs on the reader itself, which cannot join its own handle.
            if (thread.joinable())
                thread.detach();
            deliver.reset();
            streaming = false;
            previous = descriptor.state;
            descriptor.state = DeviceState::disconnected;
            callback = onStateChange;
            // Marked before the lock is released, so a close() that gets in between already sees a
            // callback to wait for.
            if (previous != DeviceState::disconnected && callback) {
                inStateCallback = true;
                stateCallbackThread = std::this_thread::get_id();
            }
        }
        tcpLog()->warn("rtl_tcp {} link lost ({})", endpoint(), reason);
        // Called without the lock, so the callback may use methods that take it. A device already
        // marked disconnected is not reported again.
        if (previous != DeviceState::disconnected && callback) {
            callback(DeviceState::disconnected);
            {
                std::lock_guard guard(lock);
                inStateCallback = false;
            }
            changed.notify_all();
        }
        return true;
    }

    // Fills whole blocks and hands each to the current delivery. Takes the socket as an argument
    // because fd in the shared state may only be read under the lock.
    void readLoop(int socket) {
        auto* buffer = static_cast<std::uint8_t*>(storage.base());
        std::uint64_t deliveredGeneration = 0;
        bool delivered = false;
        std::uint64_t index = 0;
        std::string reason;
        for (;;) {
            std::size_t got = 0;
            while (got < blockBytes) {
                const ssize_t n = ::recv(socket, buffer + got, blockBytes - got, 0);
                if (n < 0 && errno == EINTR)
                    continue;
                // Zero means the peer closed. The receive timeout set in connect() also ends up
                // here, so a server that falls silent for that long counts as a lost link.
                if (n <= 0) {
                    reason = n == 0 ? "peer closed" : std::strerror(errno);
                    break;
                }
                got += static_cast<std::size_t>(n);
            }
            // A partly filled block is dropped; deliveries have one fixed size.
            if (got < blockBytes)
                break;

            std::shared_ptr<const SampleDelivery> callback;
            CaptureID capture;
            std::uint64_t currentGeneration;
            {
                // The callback is picked up and inDeliver set in one locked step: a stop either
                // comes first and leaves no callback, or sees inDeliver and waits.
                std::lock_guard guard(lock);
                if (streaming)
                    callback = deliver;
                capture = captureID;
                currentGeneration = generation;
                inDeliver = callback != nullptr;
            }
            // Reading goes on while nobody streams, so the socket stays drained and a new capture
            // does not begin with old samples. Skipped blocks do not advance the index.
            if (!callback)
                continue;
            // The first delivery and each new generation count from 0, even when stop and start
            // both fell between two blocks.
            if (!delivered || currentGeneration != deliveredGeneration)
                index = 0;
            delivered = true;
            deliveredGeneration = currentGeneration;
            (*callback)(SampleBuffer{buffer, RTLTCPDevice::blockSize, SampleFormat::cu8},
                        SampleTime{capture, index});
            index += RTLTCPDevice::blockSize;
            // Dropped before inDeliver clears: after a stop this may be the last reference, and
            // whatever the callback captured must be destroyed before stopStreaming() returns.
            callback.reset();
            {
                std::lock_guard guard(lock);
                inDeliver = false;
            }
            changed.notify_all();
        }
        // Released only when close() asked for the end; after a lost link the thread is detached
        // and no one acquires.
        if (!linkLost(reason))
            joined.release();
    }
};

// Does not connect. Until open() learns the tuner, the descriptor offers a general range of 24 to
// 1,766 MHz and an unknown tuner.
RTLTCPDevice::RTLTCPDevice(std::string host, std::uint16_t port, std::uint64_t sampleRate,
                           ThreadStart startReader)
    : host_(std::move(host)), port_(port), startReader_(std::move(startReader)),
      state_(std::make_shared<State>()) {
    State& s = *state_;
    s.host = host_;
    s.port = port_;
    s.sampleRate = sampleRate;
    s.features = initialRTLTCPFeatures(s.endpoint());
    s.descriptor = s.makeDescriptor(DeviceID(), {FrequencyRange{24'000'000, 1'766'000'000}});
}

RTLTCPDevice::~RTLTCPDevice() {
    close();
}

// Tries each resolved address in turn and returns the first socket that connects, which the caller
// then owns. The timeout applies to each address, so a host with several can take longer. If all
// fail, the error carries the last reason.
int RTLTCPDevice::connect(const std::string& host, std::uint16_t port, int timeoutSeconds) {
    const std::string endpoint = host + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0 || found == nullptr) {
        if (found)
            ::freeaddrinfo(found);
        throw EngineError::deviceIO(
            "cannot resolve " + host + ": " + (rc != 0 ? ::gai_strerror(rc) : "no address"), endpoint);
    }
    std::string lastReason = "no address";
    int connected = -1;
    for (const addrinfo* a = found; a != nullptr && connected < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastReason = std::strerror(errno);
            continue;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        // The socket is non-blocking at this point, so connect() normally answers EINPROGRESS and
        // the wait is bounded by poll().
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            connected = fd;
        } else if (errno == EINPROGRESS) {
            pollfd waiting{fd, POLLOUT, 0};
            int ready;
            do {
                ready = ::poll(&waiting, 1, timeoutSeconds * 1000);
            } while (ready < 0 && errno == EINTR);
            // Writable only means the attempt has finished; SO_ERROR tells whether it succeeded
            // or, for example, was refused.
            int error = 0;
            socklen_t length = sizeof error;
            if (ready == 0) {
                lastReason = "connect timed out after " + std::to_string(timeoutSeconds) + " s";
            } else if (ready < 0) {
                lastReason = std::strerror(errno);
            } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                lastReason = std::strerror(errno);
            } else if (error != 0) {
                lastReason = std::strerror(error);
            } else {
                connected = fd;
            }
        } else {
            lastReason = std::strerror(errno);
        }
        // Closes a socket that did not connect before the next address is tried.
        if (connected != fd)
            ::close(fd);
    }
    ::freeaddrinfo(found);
    if (connected < 0)
        throw EngineError::deviceIO("connect to " + endpoint + " failed: " + lastReason, endpoint);
    ::fcntl(connected, F_SETFL, ::fcntl(connected, F_GETFL) & ~O_NONBLOCK);
    // Stays on the socket for its whole life, so it bounds both the greeting and the reader's
    // later recv calls, now that the socket blocks again.
    const timeval timeout{timeoutSeconds, 0};
    ::setsockopt(connected, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return connected;
}

// Returns a connected socket, owned by the caller, with the greeting: bytes 0 to 3 hold the magic,
// 4 to 7 the tuner code, 8 to 11 the gain count. On failure the socket is closed before the throw.
std::pair<int, std::array<std::uint8_t, 12>> RTLTCPDevice::connectAndReadHeader(const std::string& host,
                                                                                std::uint16_t port) {
    const std::string endpoint = host + ":" + std::to_string(port);
    const int fd = connect(host, port, timeoutSeconds);
    std::array<std::uint8_t, 12> header{};
    std::size_t got = 0;
    while (got < header.size()) {
        const ssize_t n = ::recv(fd, header.data() + got, header.size() - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            throw EngineError::deviceIO("rtl_tcp header not received", endpoint);
        }
        got += static_cast<std::size_t>(n);
    }
    // Compares exactly four bytes, since the greeting has no terminating zero.
    if (std::memcmp(header.data(), "RTL0", 4) != 0) {
        ::close(fd);
        throw EngineError::deviceIO("not an rtl_tcp server (bad magic)", endpoint);
    }
    return {fd, header};
}

DeviceDescriptor RTLTCPDevice::descriptor() const {
    std::lock_guard guard(state_->lock);
    return state_->descriptor;
}

std::vector<GainState> RTLTCPDevice::gains() const {
    std::lock_guard guard(state_->lock);
    return {GainState{"TUNER", state_->gain}};
}

void RTLTCPDevice::open() {
    State& s = *state_;
    {
        std::lock_guard guard(s.lock);
        if (s.fd >= 0)
            return;
    }
    // Connecting can take seconds, so it runs without the lock; the check for an open link is
    // therefore repeated afterwards.
    const auto [fd, header] = BlockingWork::run([&] { return connectAndReadHeader(host_, port_); });

    std::lock_guard guard(s.lock);
    if (s.fd >= 0) {
        ::close(fd); // another open() finished first
        return;
    }
    const auto info = RTLSDRDevice::tunerInfo(static_cast<int>(bigEndian32(header.data() + 4)));
    const std::uint32_t gainCount = bigEndian32(header.data() + 8);
    s.tunerName = info.tuner;
    s.tunerGainCount = gainCount;
    s.features["tuner"] = FeatureValue(info.tuner);
    const auto& ranges = info.tuningRanges;
    // A remembered frequency this tuner cannot reach moves to the bottom of its first range; with
    // no known ranges it stays as it is.
    if (!ranges.empty() && std::none_of(ranges.begin(), ranges.end(),
                                        [&](const FrequencyRange& r) { return r.contains(s.centerHz); })) {
        s.centerHz = ranges.front().minHz;
    }
    const auto table = RTLSDRDevice::knownGainTableDB(info.tuner);
    // A mismatch is only logged; gains are still snapped to the local table.
    if (gainCount != 0 && gainCount != table.size()) {
        tcpLog()->warn("rtl_tcp {} reports {} gains for {}; librtlsdr's table has {}", s.endpoint(),
                       gainCount, info.tuner, table.size());
    }
    // Keeps the assigned ID across reconnects.
    s.descriptor = s.makeDescriptor(s.descriptor.id, ranges);
    s.fd = fd;
    // Must be cleared before the reader starts, or a lost link would be taken for a requested
    // close.
    s.closing = false;
    try {
        // The server knows nothing of earlier settings, so all are sent before the reader exists;
        // any failure closes the link and leaves the device closed.
        s.sendCommand(Op::sampleRate, clampToU32(s.sampleRate));
        s.sendCommand(Op::centerFrequency, clampToU32(s.centerHz));
        s.resendSettings();
    } catch (...) {
        ::close(fd);
        s.fd = -1;
        throw;
    }
    const std::string name = "rtltcp." + std::to_string(port_);
    const auto noReader = threadStartFailure([&] {
        // The closure holds the shared state and no pointer to the device, so it does not depend
        // on the device's lifetime.
        s.thread = startThread(startReader_, [shared = state_, fd = fd, name] {
            setCurrentThreadName(name);
            shared->readLoop(fd);
        });
    });
    if (noReader) {
        // Nobody would read the link: a later open() must connect again.
        ::close(fd);
        s.fd = -1;
        throw EngineError::deviceIO("rtl_tcp reader thread could not start: " + *noReader,
                                    s.descriptor.id.string());
    }
    tcpLog()->info("connected to rtl_tcp {}: tuner {}, {} gains", s.endpoint(), info.tuner, gainCount);
}

// Wakes the reader, waits for it to end, then closes the socket. Calling it again, or without an
// open link, does no harm. It must not run inside the delivery callback, as it would wait for its
// own thread.
void RTLTCPDevice::close() noexcept {
    State& s = *state_;
    int fd;
    std::thread reader;
    {
        std::lock_guard guard(s.lock);
        s.closing = true;
        s.deliver.reset();
        // A later open() may arm the same object again.
        s.streaming = false;
        // Only shut down here, not closed: the reader may still be in recv, and a freed number
        // could be reused under it.
        fd = s.fd;
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR); // wakes the reader's pending recv
        // Empty when the reader has detached itself after a lost link; then there is nothing to
        // join.
        reader = std::move(s.thread);
    }
    if (reader.joinable()) {
        // Waits without the lock, which the reader needs in order to finish its block and see
        // closing.
        BlockingWork::runOrInline([&] { s.joined.acquire(); });
        reader.join();
    }
    std::unique_lock guard(s.lock);
    if (std::this_thread::get_id() != s.stateCallbackThread)
        s.changed.wait(guard, [&] { return !s.inStateCallback; });
    // The reader may have closed this socket already on a lost link; comparing avoids closing it
    // twice.
    if (fd >= 0 && s.fd == fd) {
        ::close(fd);
        s.fd = -1;
    }
}

std::uint64_t RTLTCPDevice::inFlightSamples() const {
    State& s = *state_;
    int unread = 0;
    {
        // The descriptor is closed only under this lock.
        std::lock_guard guard(s.lock);
        if (s.fd < 0 || ::ioctl(s.fd, FIONREAD, &unread) != 0 || unread < 0)
            unread = 0;
    }
    // Adds what waits in the kernel's receive buffer, two bytes per sample: 65,536 unread bytes
    // add 32,768 samples. A closed link or failed query adds none.
    return queuedSamples + static_cast<std::uint64_t>(unread) / 2;
}

void RTLTCPDevice::tune(std::uint64_t centerHz) {
    State& s = *state_;
    std::lock_guard guard(s.lock);
    if (!s.descriptor.canTune(centerHz))
        throw EngineError::freqOutOfRange(centerHz, s.descriptor.id.string());
    // Sent before it is remembered, so a failed write leaves the old frequency in place for the
    // next open().
    s.sendCommand(Op::centerFrequency, clampToU32(centerHz));
    s.centerHz = centerHz;
}

void RTLTCPDevice::setSampleRate(std::uint64_t samplesPerSecond) {
    State& s = *state_;
    std::lock_guard guard(s.lock);
    // Only exact matches with the list are accepted; nothing is rounded to a nearby rate.
    if (std::find(sampleRates.begin(), sampleRates.end(), samplesPerSecond) == sampleRates.end()) {
        throw EngineError::rateUnsupported(samplesPerSecond, s.descriptor.id.string());
    }
    s.sendCommand(Op::sampleRate, clampToU32(samplesPerSecond));
    s.sampleRate = samplesPerSecond;
}

void RTLTCPDevice::setGain(const std::string& element, const GainValue& value) {
    State& s = *state_;
    std::lock_guard guard(s.lock);
    const auto tuner = element == "TUNER" ? s.descriptor.gainElement(element) : std::nullopt;
    if (!tuner)
        throw EngineError::gainElementUnknown(element, s.descriptor.id.string());
    const auto dB = value.dB();
    if (!dB) {
        s.sendCommand(Op::tunerGainMode, 0);
        s.gain = GainValue::automatic();
        return;
    }
    // The snapped step is both sent and remembered, so gains() reports what was asked of the tuner
    // rather than the caller's raw number.
    const double snapped = tuner->snapped(*dB);
    // Manual mode goes first, as the tuner takes a set gain only in that mode. The gain travels in
    // tenths of a dB, rounded so that binary fractions do not lose a step: 49.6 dB is sent as 496.
    s.sendCommand(Op::tunerGainMode, 1);
    s.sendCommand(Op::tunerGain, bitsOf(static_cast<std::int32_t>(std::lround(snapped * 10))));
    s.gain = GainValue::db(snapped);
}

void RTLTCPDevice::setFeature(const std::string& name, const FeatureValue& value) {
    State& s = *state_;
    std::lock_guard guard(s.lock);
    if (name == "tuner" || name == "remote")
        throw EngineError::invalidArgument("feature " + name + " is read-only", name);
    const auto command = featureCommand(name, value);
    if (!command)
        throw EngineError::invalidArgument("unknown or mistyped feature", name);
    s.sendCommand(command->first, command->second);
    // Both copies must change together: one is replayed after a reconnect, the other is what
    // descriptor() returns.
    s.features[name] = value;
    s.descriptor.features[name] = value;
}

void RTLTCPDevice::startStreaming(const CaptureID& captureID, SampleDelivery delivery) {
    State& s = *state_;
    std::lock_guard guard(s.lock);
    const std::string id = s.descriptor.id.string();
    if (s.streaming)
        throw EngineError::deviceBusy(id);
    // Checked before the socket, so a lost link is reported as detached rather than as merely not
    // open.
    if (s.descriptor.state == DeviceState::disconnected)
        throw EngineError::deviceDetached(id);
    if (s.fd < 0 || !s.thread.joinable())
        throw EngineError::deviceIO("rtl_tcp device is not open", id);
    s.captureID = captureID;
    s.deliver = std::make_shared<const SampleDelivery>(std::move(delivery));
    // Delivery starts with the next block the reader completes; everything it needs is set under
    // this one lock.
    ++s.generation;
    s.streaming = true;
}

// Once this returns, no delivery is running and none will start until streaming is armed again.
// The link and the reader stay up. Called from the delivery callback it would wait for itself.
void RTLTCPDevice::stopStreaming() noexcept {
    State& s = *state_;
    BlockingWork::runOrInline([&] {
        std::unique_lock guard(s.lock);
        s.streaming = false;
        s.deliver.reset();
        s.changed.wait(guard, [&] { return !s.inDeliver; });
    });
}

void RTLTCPDevice::assignID(const DeviceID& id) {
    std::lock_guard guard(state_->lock);
    state_->descriptor.id = id;
}

// Changes the descriptor only; the state callback is not called.
void RTLTCPDevice::setState(DeviceState state) {
    std::lock_guard guard(state_->lock);
    state_->descriptor.state = state;
}

// linkLost() copies the callback under the lock, so replacing it does not affect a call already
// under way.
void RTLTCPDevice::setOnStateChange(DeviceStateCallback callback) {
    std::lock_guard guard(state_->lock);
    state_->onStateChange = std::move(callback);
}

} // namespace corvane::engine
