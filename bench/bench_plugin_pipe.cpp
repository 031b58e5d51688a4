// The IQ path into a plug-in: the daemon's non-blocking framed write into a pipe, the plug-in's
// framed read and parse, and the IQ statistics decoder's FeedIQ, against a bare write/read copy of
// the same bytes, at the default 64 KiB pipe and at the 1 MiB an IQ plug-in's input gets.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <complex>
#include <cstring>
#include <thread>
#include <vector>

#include "CorvaneServer/Decoders/PluginFraming.hpp"
#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/decode.pb.h"
#include "pkg/decoders/iqstat/IQStatDecoder.hpp"
#include "pkg/plugin/Payload.hpp"
#include "pkg/plugin/PipeReader.hpp"

namespace {

constexpr int kSamplesPerFrame = 16384; // 128 KiB of CF32, a capture's typical IQ frame
// One iteration moves 64 * 16384 samples of 8 bytes, which is 8 MiB of payload.
constexpr int kFramesPerRun = 64;

// Owns both descriptors, which stay -1 if pipe2 fails. The destructor closes them, so a thread
// using either end has to be joined before the Pipe leaves scope.
struct Pipe {
    int read = -1, write = -1;
    explicit Pipe(int bytes) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        read = fds[0];
        write = fds[1];
        ::fcntl(write, F_SETPIPE_SZ, bytes);
    }
    ~Pipe() {
        ::close(read);
        ::close(write);
    }
};

// The result exceeds its 131,072 bytes of samples, so a 64 KiB pipe cannot hold one frame and the
// writer depends on the reader draining it meanwhile. A 1 MiB pipe has room for at most seven
// whole frames.
std::string framedIQFrame() {
    std::vector<std::complex<float>> iq(kSamplesPerFrame, {0.5f, -0.25f});
    corvane::v1::Frame frame;
    frame.set_seq(1);
    frame.set_payload(std::string(reinterpret_cast<const char*>(iq.data()), iq.size() * sizeof iq[0]));
    return corvane::server::delimitedBytes(frame);
}

void BM_IQPipePath(benchmark::State& state) {
    const std::string framed = framedIQFrame();
    for (auto _ : state) {
        // Pipe, thread and decoder are made anew in each iteration, so their set-up is part of the
        // time, spread over 64 frames.
        Pipe pipe(static_cast<int>(state.range(0)));
        ::fcntl(pipe.write, F_SETFL, ::fcntl(pipe.write, F_GETFL) | O_NONBLOCK);
        std::size_t records = 0;
        std::thread plugin([&] {
            corvane::tools::plugin::PipeReader reader(pipe.read);
            corvane::tools::iqstat::IQStatDecoder decoder(2048000);
            std::vector<std::complex<float>> samples;
            corvane::v1::Frame frame;
            const corvane::tools::plugin::RecordSink sink = [&](const corvane::v1::DecodeRecord&) {
                ++records;
            };
            // The body, the message and the sample list live outside the loop, so their storage
            // can be reused from frame to frame.
            std::string body;
            // The loop ends by count, because the write end stays open until after the join and no
            // end of input arrives before that.
            for (int i = 0; i < kFramesPerRun; ++i) {
                if (reader.next(body) != corvane::tools::plugin::PipeReader::Result::message) {
                    return;
                }
                frame.ParseFromString(body);
                corvane::tools::plugin::decodeIQPayload(samples, frame.payload());
                decoder.feedIQ(samples, nullptr, nullptr, sink);
            }
        });
        // Only a skipped result is retried; any other moves on to the next frame.
        for (int i = 0; i < kFramesPerRun; ++i) {
            // A live writer skips a frame that finds no room; here every frame must arrive.
            while (corvane::server::writeDelimited(pipe.write, framed, std::chrono::seconds(2)) ==
                   corvane::server::PluginWrite::skipped) {
                std::this_thread::yield();
            }
        }
        // The join must precede the use of records, which the thread changes without a lock.
        plugin.join();
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(state.iterations() * kFramesPerRun * static_cast<std::int64_t>(framed.size()));
}

void BM_BareCopy(benchmark::State& state) {
    const std::string bytes = framedIQFrame();
    for (auto _ : state) {
        // This pipe stays blocking, so a full one puts the writer to sleep, where BM_IQPipePath
        // retries.
        Pipe pipe(static_cast<int>(state.range(0)));
        std::thread reader([&] {
            std::vector<char> buffer(65536);
            std::size_t left = bytes.size() * kFramesPerRun;
            while (left > 0) {
                // A read may return any part of what was asked for, so the loop counts bytes and
                // not frames.
                const ssize_t n = ::read(pipe.read, buffer.data(), std::min(buffer.size(), left));
                if (n <= 0) {
                    return;
                }
                left -= static_cast<std::size_t>(n);
            }
        });
        for (int i = 0; i < kFramesPerRun; ++i) {
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::write(pipe.write, bytes.data() + done, bytes.size() - done);
                if (n <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
        }
        reader.join();
    }
    state.SetBytesProcessed(state.iterations() * kFramesPerRun * static_cast<std::int64_t>(bytes.size()));
}

} // namespace

// The work is split between two threads, so the rate is taken from wall time; the main thread's
// CPU time would leave out the reader. The arguments are the pipe sizes in bytes.
BENCHMARK(BM_IQPipePath)->Arg(65536)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_BareCopy)->Arg(65536)->Arg(1 << 20)->UseRealTime();
BENCHMARK_MAIN();
