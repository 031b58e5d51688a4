// The decoder host's per-job costs: a registry scan over 50 decoder directories (every StartJob
// scans), a live job's feeding of 48 kHz audio from its frame source into a plug-in's pipe against
// a bare write/read of the same frames, an IQ job's drain of whole capture blocks from its frame ring
// into a 1 MiB pipe against the same bare pair, and a job's start up to its plug-in's first frame.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneServer/Bulk/AudioFrameSource.hpp"
#include "CorvaneServer/Bulk/FrameRing.hpp"
#include "CorvaneServer/Decoders/ContinuousFeed.hpp"
#include "CorvaneServer/Decoders/DecodeRunner.hpp"
#include "CorvaneServer/Decoders/DecoderRegistry.hpp"
#include "CorvaneServer/Decoders/IQDecodeRunner.hpp"
#include "CorvaneServer/Decoders/IQFeed.hpp"
#include "CorvaneServer/Decoders/PluginFraming.hpp"
#include "CorvaneServer/Decoders/RecordSink.hpp"
#include "CorvaneServer/Decoders/tests/DecodeTestSupport.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/SampleBuffer.hpp"

namespace {

namespace fs = std::filesystem;

struct DecoderTree {
    fs::path root;
    explicit DecoderTree(int decoders) {
        char pattern[] = "/tmp/corvane-bench-dec-XXXXXX";
        root = ::mkdtemp(pattern);
        for (int i = 0; i < decoders; ++i) {
            const fs::path dir = root / ("dec" + std::to_string(i));
            fs::create_directories(dir);
            ::chmod(dir.c_str(), 0700);
            std::ofstream(dir / "manifest.json")
                << R"({"name":"d)" << i
                << R"(","executable":"/bin/cat","recipe":{"frequencies_hz":[144390000]},"input":{"mode":"CONTINUOUS"}})";
            ::chmod((dir / "manifest.json").c_str(), 0600);
        }
    }
    ~DecoderTree() { fs::remove_all(root); }
};

void BM_RegistryScan(benchmark::State& state) {
    corvane::engine::setLogLevel(spdlog::level::off);
    const DecoderTree tree(static_cast<int>(state.range(0)));
    const corvane::server::DecoderRegistry registry({tree.root.string()}, {});
    for (auto _ : state) {
        auto found = registry.scan();
        benchmark::DoNotOptimize(found);
        if (found.size() != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("not every decoder was listed");
    }
}
BENCHMARK(BM_RegistryScan)->Arg(50)->Unit(benchmark::kMillisecond);

constexpr int kBlock = 1024;       // audio samples per channel block
constexpr int kBlocksPerRun = 470; // about 10 s of 48 kHz audio

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
        ::fcntl(write, F_SETFL, ::fcntl(write, F_GETFL) | O_NONBLOCK);
    }
    ~Pipe() {
        ::close(read);
        ::close(write);
    }
};

// Empties the pipe until the writer closes it.
std::thread emptying(int fd) {
    return std::thread([fd] {
        char sink[65536];
        while (::read(fd, sink, sizeof sink) > 0) {
        }
    });
}

void BM_DecodeFeed(benchmark::State& state) {
    std::vector<float> block(kBlock, 0.25f);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        Pipe pipe;
        std::thread reader = emptying(pipe.read);
        corvane::server::AudioFrameSource audio(240'000, 48'000, corvane::engine::AudioTap::audio);
        corvane::server::ContinuousFeed feed("plug_bench");
        corvane::server::AudioFrameSource::Frame frame;
        for (int i = 0; i < kBlocksPerRun; ++i) {
            audio.sink()->write(
                corvane::engine::SampleBuffer{block.data(), kBlock, corvane::engine::SampleFormat::f32},
                corvane::engine::SampleTime{corvane::engine::CaptureID(),
                                            static_cast<std::uint64_t>(i) * 5 * kBlock});
            while (audio.next(false, frame)) {
                const auto* out = feed.take(frame, "cap_bench", true);
                const std::string framed = corvane::server::delimitedBytes(*out);
                if (corvane::server::writeDelimited(pipe.write, framed, std::chrono::seconds(2)) ==
                    corvane::server::PluginWrite::written)
                    feed.delivered();
                bytes += static_cast<std::int64_t>(framed.size());
            }
        }
        ::close(pipe.write);
        pipe.write = -1;
        reader.join();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DecodeFeed)->Unit(benchmark::kMillisecond);

// The same audio as bare write/read of raw float frames.
void BM_DecodeFeedBare(benchmark::State& state) {
    std::vector<float> block(kBlock, 0.25f);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        Pipe pipe;
        ::fcntl(pipe.write, F_SETFL, ::fcntl(pipe.write, F_GETFL) & ~O_NONBLOCK);
        std::thread reader = emptying(pipe.read);
        for (int i = 0; i < kBlocksPerRun; ++i) {
            const ssize_t n = ::write(pipe.write, block.data(), block.size() * sizeof(float));
            bytes += n > 0 ? n : 0;
        }
        ::close(pipe.write);
        pipe.write = -1;
        reader.join();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DecodeFeedBare)->Unit(benchmark::kMillisecond);

constexpr int kIQBlocksPerRun = 160; // 20 MiB of cf32, about 1.3 s of a 2.048 MS/s capture
constexpr int kIQPipeBytes = 1 << 20;

// An IQ job's path per capture block: the capture's thread writes the block into the ring, the drain
// takes it, numbers and gap-marks it and writes it framed into a plug-in's 1 MiB pipe, as the
// runner's drain does with writeFrame's framing and deadline.
void BM_IQDrain(benchmark::State& state) {
    std::vector<std::byte> block(corvane::server::IQDecodeRunner::kSlotBytes, std::byte{0x3e});
    std::int64_t bytes = 0;
    for (auto _ : state) {
        Pipe pipe;
        ::fcntl(pipe.write, F_SETPIPE_SZ, kIQPipeBytes);
        std::thread reader = emptying(pipe.read);
        corvane::server::FrameRing ring(corvane::server::IQDecodeRunner::kRingSlots,
                                        corvane::server::IQDecodeRunner::kSlotBytes);
        corvane::server::IQFeed feed("plug_bench");
        corvane::server::FrameRing::Popped slot;
        for (int i = 0; i < kIQBlocksPerRun; ++i) {
            ring.write(static_cast<std::uint64_t>(i) * 16'384, 16'384, [&](std::span<std::byte> into) {
                std::memcpy(into.data(), block.data(), block.size());
                return block.size();
            });
            while (ring.pop(slot)) {
                const auto out = feed.take(slot, "cap_bench", true);
                // A full pipe skips the frame as the runner does; the reader keeps up here.
                if (corvane::server::writeDelimited(pipe.write, out->head, out->payload,
                                                    std::chrono::seconds(2)) ==
                    corvane::server::PluginWrite::written) {
                    feed.delivered();
                    bytes += static_cast<std::int64_t>(out->head.size() + out->payload.size());
                } else {
                    feed.missed();
                }
            }
        }
        ::close(pipe.write);
        pipe.write = -1;
        reader.join();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_IQDrain)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same blocks as bare write/read of raw bytes.
void BM_IQDrainBare(benchmark::State& state) {
    std::vector<std::byte> block(corvane::server::IQDecodeRunner::kSlotBytes, std::byte{0x3e});
    std::int64_t bytes = 0;
    for (auto _ : state) {
        Pipe pipe;
        ::fcntl(pipe.write, F_SETPIPE_SZ, kIQPipeBytes);
        ::fcntl(pipe.write, F_SETFL, ::fcntl(pipe.write, F_GETFL) & ~O_NONBLOCK);
        std::thread reader = emptying(pipe.read);
        for (int i = 0; i < kIQBlocksPerRun; ++i) {
            std::size_t done = 0;
            while (done < block.size()) {
                const ssize_t n = ::write(pipe.write, block.data() + done, block.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
            bytes += static_cast<std::int64_t>(done);
        }
        ::close(pipe.write);
        pipe.write = -1;
        reader.join();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_IQDrainBare)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first record a plug-in writes, waited for.
class FirstRecord final : public corvane::server::RecordSink {
public:
    void publish(const corvane::v1::DecodeRecord&) override {
        std::lock_guard lock(mutex_);
        arrived_ = true;
        changed_.notify_all();
    }
    bool wait(std::chrono::seconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return arrived_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool arrived_ = false;
};

// From the lookup of the installed decoder to its plug-in holding the first byte of its first
// frame: the runner's start, the sink's attach, the launch, the descriptor's hand-over and the first
// write. The channel already runs, blocks of 5 ms arriving as from a capture, so the radio's own
// start is left out. The plug-in (a shell) answers that byte with one empty record, which adds the
// way back through its standard output to the figure.
void BM_StartToFirstFrame(benchmark::State& state) {
    using namespace corvane::server;
    corvane::engine::setLogLevel(spdlog::level::off);
    const auto channel = std::make_shared<corvane::server::testing::FakeChannel>();
    std::jthread capture([channel](std::stop_token stop) {
        std::vector<float> block(240, 0.25f);
        for (std::uint64_t at = 0; !stop.stop_requested(); at += 5 * block.size()) {
            for (const auto& sink : channel->sinks())
                sink->write(corvane::engine::SampleBuffer{block.data(),
                                                          static_cast<std::ptrdiff_t>(block.size()),
                                                          corvane::engine::SampleFormat::f32},
                            corvane::engine::SampleTime{channel->captureID(), at});
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto config = [&](DecoderRegistry::Installed installed, std::shared_ptr<RecordSink> sink) {
        DecodeRunner::Config c;
        c.installed = std::move(installed);
        c.lease = std::make_shared<corvane::server::testing::FakeLease>(channel);
        c.sink = std::move(sink);
        c.frequencyHz = 144'390'000;
        c.captureRateHz = 240'000;
        return c;
    };
    // Every runner's descriptor has the same length: its stream id is a fixed-length ULID.
    const std::size_t descriptorBytes =
        delimitedBytes(DecodeRunner::create(config({}, nullptr))->descriptor()).size();
    const DecoderTree tree(0);
    const fs::path dir = tree.root / "first";
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    std::ofstream(dir / "manifest.json")
        << R"({"name":"first","executable":"/bin/sh","args":["-c","head -c )" << descriptorBytes + 1
        << R"( >/dev/null; printf '\\000'; exec cat >/dev/null"],"recipe":{"frequencies_hz":[144390000]}})";
    ::chmod((dir / "manifest.json").c_str(), 0600);
    const DecoderRegistry registry({tree.root.string()}, {});

    for (auto _ : state) {
        const auto sink = std::make_shared<FirstRecord>();
        const auto began = std::chrono::steady_clock::now();
        auto installed = registry.find("first");
        if (!installed) {
            state.SkipWithError("the decoder was not found");
            break;
        }
        const auto runner = DecodeRunner::create(config(std::move(*installed), sink));
        runner->start();
        const bool arrived = sink->wait(std::chrono::seconds(10));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        runner->stop("cancelled");
        if (!arrived) {
            state.SkipWithError("the plug-in never got a frame");
            break;
        }
    }
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
