// An rtl_tcp server that sends anything: the device refuses a short or foreign header with EngineError,
// takes any tuner and gain count in a good one, and delivers the stream that follows as whole cu8
// blocks, byte for byte, dropping the part block at the end.
//
// Input: the server's 12-byte header, one byte k (0..3), then a body; the stream after the header is
// the body repeated to k blocks plus its own length, so whole blocks are reached with small inputs.

#include "FuzzCheck.hpp"

#include "EngineCore/Devices/RTLTCPDevice.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Identifiers.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/SampleBuffer.hpp"
#include "EngineCore/SampleTime.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace corvane::engine;

namespace {

constexpr std::size_t headerBytes = 12;
constexpr std::size_t blockBytes = RTLTCPDevice::blockSize * 2;

// One loopback listener for the whole run.
struct Listener {
    int fd = -1;
    std::uint16_t port = 0;

    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("fuzz: cannot listen on loopback");
            std::abort();
        }
        port = ntohs(address.sin_port);
    }
};

void sendAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n <= 0)
            return; // the device hung up: it refused the header
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

// A latch the server waits on between the header and the stream, so every block reaches an armed device.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;

    void release() {
        {
            std::lock_guard guard(mutex);
            open = true;
        }
        changed.notify_all();
    }
    void wait() {
        std::unique_lock guard(mutex);
        changed.wait(guard, [&] { return open; });
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Listener listener = [] {
        setLogLevel(spdlog::level::off);
        return Listener();
    }();

    const std::size_t header = std::min(size, headerBytes);
    std::vector<std::uint8_t> stream;
    if (size > headerBytes + 1) {
        const std::size_t blocks = data[headerBytes] & 3;
        const std::uint8_t* body = data + headerBytes + 1;
        const std::size_t bodyBytes = size - headerBytes - 1;
        stream.resize(blocks * blockBytes + bodyBytes);
        for (std::size_t i = 0; i < stream.size(); ++i)
            stream[i] = body[i % bodyBytes];
    }

    Gate armed;
    std::thread server([&] {
        const int peer = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        FUZZ_CHECK(peer >= 0);
        sendAll(peer, data, header);
        if (header == headerBytes)
            armed.wait(); // a short header is all there is: the device waits for the rest

        sendAll(peer, stream.data(), stream.size());
        ::shutdown(peer, SHUT_WR);
        std::uint8_t commands[256];
        while (::recv(peer, commands, sizeof commands, 0) > 0) {
        }
        ::close(peer);
    });

    std::mutex mutex;
    std::condition_variable changed;
    bool lost = false;
    std::vector<std::uint8_t> delivered;
    std::uint64_t nextIndex = 0;
    {
        RTLTCPDevice device("127.0.0.1", listener.port);
        device.setOnStateChange([&](DeviceState state) {
            std::lock_guard guard(mutex);
            lost = lost || state == DeviceState::disconnected;
            changed.notify_all();
        });
        try {
            device.open();
        } catch (const EngineError&) {
            FUZZ_CHECK(header < headerBytes || std::memcmp(data, "RTL0", 4) != 0);
            armed.release();
            server.join();
            return 0;
        }
        FUZZ_CHECK(header == headerBytes && std::memcmp(data, "RTL0", 4) == 0);
        FUZZ_CHECK(device.descriptor().gainElements.size() == 1);
        (void)device.gains();
        device.startStreaming(CaptureID(), [&](const SampleBuffer& block, const SampleTime& time) {
            FUZZ_CHECK(block.format == SampleFormat::cu8 && block.count == RTLTCPDevice::blockSize);
            FUZZ_CHECK(time.sampleIndex == nextIndex);
            nextIndex += RTLTCPDevice::blockSize;
            const auto bytes = block.bytes();
            const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
            delivered.insert(delivered.end(), first, first + bytes.size());
        });
        armed.release();
        {
            std::unique_lock guard(mutex);
            changed.wait(guard, [&] { return lost; });
        }
        device.close();
    }
    server.join();

    FUZZ_CHECK(delivered.size() == stream.size() / blockBytes * blockBytes);
    FUZZ_CHECK(std::equal(delivered.begin(), delivered.end(), stream.begin()));
    return 0;
}
