// Bytes on the worker's standard input: size-delimited messages read through the shared buffer
// and parsed as the daemon's events.
#include "internal/assistant/PipeInput.hpp"

#include <corvane/v1/ai.pb.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <thread>

using namespace corvane::tools::assistant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return 0;
    }
    std::thread writer([&] {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fds[1], data + done, size - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        ::close(fds[1]);
    });
    PipeInput in(fds[0]);
    std::string body;
    while (in.next(body) == PipeInput::Result::message) {
        corvane::v1::WorkerEvent event;
        (void)event.ParseFromString(body);
    }
    writer.join();
    ::close(fds[0]);
    return 0;
}
