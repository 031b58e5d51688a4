// corvdec-speech's own work: the callsign finder over a transcript, WAV encoding of a 30 s over and
// over assembly with gap zero-fill; the WAV and assembly runs sit beside memcpy of the same bytes.
// Then an over's way from its SEGMENT_END frame to a transcription service on 127.0.0.1.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "corvane/v1/ai.pb.h"
#include "corvane/v1/bulk.pb.h"
#include "pkg/callsign/Find.hpp"
#include "pkg/decoders/speech/OpenAI.hpp"
#include "pkg/decoders/speech/SpeechDecoder.hpp"
#include "pkg/decoders/speech/Wav.hpp"
#include "pkg/plugin/SegmentAssembler.hpp"
#include "pkg/plugin/SegmentWorker.hpp"

namespace {

using namespace corvane;

void BM_CallsignFind(benchmark::State& state) {
    // 40 words, two call signs, one spelled.
    const std::string text =
        "this is kilo one alpha bravo charlie portable, calling the net on the repeater tonight. "
        "W1AW go ahead with your check-in, we copy you five by nine here in the valley, over to you "
        "and the next station please";
    for (auto _ : state) {
        benchmark::DoNotOptimize(tools::callsign::Find(text));
    }
}
BENCHMARK(BM_CallsignFind);

std::vector<float> thirtySeconds() {
    std::vector<float> s(30 * 48000);
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A sawtooth with a period of 200 samples: i = 0 gives -1, i = 100 gives 0 and i = 199
        // gives 0.99, so the values stay within -1 to 1.
        s[i] = static_cast<float>((i % 200) / 100.0 - 1.0);
    }
    return s;
}

void BM_WavEncode(benchmark::State& state) {
    const auto samples = thirtySeconds();
    // The output string lives outside the loop, so later iterations can reuse its memory.
    std::string wav;
    for (auto _ : state) {
        tools::speech::encodeWav(samples, 48000, wav);
        benchmark::DoNotOptimize(wav.data());
    }
    // The bytes counted are the float input, 5,760,000 per iteration, and not the encoded output.
    // BM_MemcpyOf30s counts the same, so the two rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * samples.size() * sizeof(float)));
}
BENCHMARK(BM_WavEncode);

void BM_MemcpyOf30s(benchmark::State& state) {
    const auto samples = thirtySeconds();
    std::vector<float> copy(samples.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), samples.data(), samples.size() * sizeof(float));
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * samples.size() * sizeof(float)));
}
BENCHMARK(BM_MemcpyOf30s);

// 30 s in frames of 1,024 samples, every 16th with a gap of 64 capture samples at 4x the audio rate.
std::vector<v1::Frame> thirtySecondsOfFrames() {
    // The division drops the remainder: 1,440,000 / 1024 gives 1406 whole frames, or 1,439,744
    // samples, just under 30 s.
    std::vector<v1::Frame> frames(30 * 48000 / 1024);
    const std::string payload(1024 * 4, '\0');
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i].set_payload(payload);
        // Time is counted in capture samples at 192,000 per second, four for each audio sample, so
        // a frame of 1024 moves it on by 4096.
        frames[i].mutable_time()->set_sample_index(i * 4096);
        // Frame 0 must be taken out first: 0 is also a multiple of 16, and its gap would start at
        // 0 - 64, which wraps around in unsigned arithmetic.
        if (i == 0) {
            frames[i].set_segment(v1::SEGMENT_START);
        } else if (i % 16 == 0) {
            // The gap ends where its own frame begins. Frame 16 starts at 65,536, so its gap runs
            // from 65,472 and stands for 16 audio samples.
            frames[i].mutable_gap()->set_from_sample(i * 4096 - 64);
            frames[i].mutable_gap()->set_to_sample(i * 4096);
        }
    }
    return frames;
}

void BM_OverAssembly(benchmark::State& state) {
    const std::vector<v1::Frame> frames = thirtySecondsOfFrames();
    const std::size_t payloadBytes = frames[0].payload().size();
    v1::Frame end;
    end.set_segment(v1::SEGMENT_END);
    // As MainSegmented sets it up.
    tools::plugin::keepOverBuffersOnTheHeap();
    std::size_t delivered = 0;
    // The callback adds to delivered, which is declared earlier and so outlives the assembler. The
    // last argument is a file descriptor, here standard error.
    tools::plugin::SegmentAssembler assembler(
        v1::F32, 48000, 192000, 0, [&](tools::plugin::QueuedSegment s) { delivered += s.samples.size(); }, 2);
    for (auto _ : state) {
        for (const auto& f : frames) {
            benchmark::DoNotOptimize(assembler.frame(f));
        }
        // The end frame closes the over, so that the start frame of the next iteration opens a new
        // one in the same assembler.
        assembler.frame(end);
    }
    benchmark::DoNotOptimize(delivered);
    // Only payload bytes count, not the zeros filled into gaps, which matches the total of
    // BM_MemcpyOfFrames.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frames.size() * payloadBytes));
}
BENCHMARK(BM_OverAssembly);

void BM_MemcpyOfFrames(benchmark::State& state) {
    const std::string payload(1024 * 4, '\0');
    const std::size_t n = 30 * 48000 / 1024;
    std::vector<float> over(n * 1024);
    for (auto _ : state) {
        // The copy goes frame by frame, in the same 4096-byte pieces the assembler receives,
        // rather than as one large block.
        for (std::size_t i = 0; i < n; ++i) {
            std::memcpy(over.data() + i * 1024, payload.data(), payload.size());
        }
        benchmark::DoNotOptimize(over.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n * payload.size()));
}
BENCHMARK(BM_MemcpyOfFrames);

// A transcription service on 127.0.0.1 that notes when each upload has fully arrived.
class ReceivingService {
public:
    // The port is bound before the thread starts, so endpoint() is valid once the constructor
    // returns. Waiting until the server runs also means that the destructor's stop() cannot come
    // before listening has begun.
    ReceivingService() {
        // The pattern accepts a POST to any path, so the service does not depend on what the
        // client appends to the endpoint. The library calls this handler after reading the request
        // body, so the time noted below is that of the full upload.
        server_.Post(".*", [this](const httplib::Request&, httplib::Response& res) {
            {
                // Time and count change under one lock, so a waiter never sees a new count with an
                // old time. The block releases the lock before the notification, and the woken
                // thread can take it at once.
                std::lock_guard lock(mu_);
                receivedAt_ = std::chrono::steady_clock::now();
                ++received_;
            }
            arrived_.notify_all();
            res.set_content(R"({"text":"this is kilo one alpha bravo charlie","language":"english",)"
                            R"("segments":[{"no_speech_prob":0.1}]})",
                            "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~ReceivingService() {
        // stop() makes the listening call return, which lets join() finish. Without the join,
        // destroying the running thread object would terminate the program.
        server_.stop();
        thread_.join();
    }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
    // When upload `n` (from 1) arrived.
    std::chrono::steady_clock::time_point waitFor(std::uint64_t n) {
        std::unique_lock lock(mu_);
        // Testing the count also covers an upload that arrived before the wait began. The time
        // returned is that of the latest upload, so it belongs to n only while no later one has
        // arrived. There is no timeout: the call blocks until the upload comes.
        arrived_.wait(lock, [&] { return received_ >= n; });
        return receivedAt_;
    }

private:
    httplib::Server server_;
    std::mutex mu_;
    std::condition_variable arrived_;
    std::uint64_t received_ = 0;
    std::chrono::steady_clock::time_point receivedAt_;
    int port_ = 0;
    std::thread thread_;
};

// From the SEGMENT_END frame of a 30 s over to the service's receipt of the whole upload: the hand-over
// to the worker, WAV encoding, and the form through libcurl and the loopback socket. Each over's
// record is read back before the next over starts, so no over waits behind another.
void BM_SegmentEndToUpload(benchmark::State& state) {
    ReceivingService service;
    v1::SetCredentialRequest key;
    key.set_provider("openai");
    key.set_secret("sk-bench-0123456789");
    // The loopback endpoint sends the engine's uploads to the service above.
    key.set_endpoint(service.endpoint());
    tools::speech::EngineConfig config{"", "en", tools::speech::speechPrompt("", {}), {}};
    auto built = tools::speech::makeOpenAI(config, &key);
    if (!std::holds_alternative<std::unique_ptr<tools::speech::Engine>>(built)) {
        state.SkipWithError(std::get<tools::speech::EngineError>(built).message.c_str());
        return;
    }
    // The worker writes its records into records[1], and the timed loop reads them from
    // records[0].
    int records[2];
    if (::pipe(records) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    int status = 0;
    tools::speech::SpeechDecoder decoder(std::move(std::get<std::unique_ptr<tools::speech::Engine>>(built)), 48000,
                                         devNull, [&](int s) { status = s; });
    std::uint64_t uploads = 0;
    {
        // The worker is declared before the assembler because the assembler's callback uses it;
        // destruction runs in reverse, so the assembler goes first. The enclosing block ends both
        // before the descriptors they were given are closed.
        tools::plugin::SegmentWorker worker(decoder, records[1], devNull);
        tools::plugin::SegmentAssembler assembler(
            v1::F32, 48000, 192000, decoder.longestOverSeconds(),
            [&](tools::plugin::QueuedSegment s) { worker.enqueue(std::move(s)); }, devNull);
        const std::vector<v1::Frame> frames = thirtySecondsOfFrames();
        v1::Frame end;
        end.set_segment(v1::SEGMENT_END);
        char record[65536];
        for (auto _ : state) {
            for (const auto& f : frames) {
                benchmark::DoNotOptimize(assembler.frame(f));
            }
            // The clock starts after all audio frames are in, so the assembly of the over is left
            // out of the measured time.
            const auto sent = std::chrono::steady_clock::now();
            assembler.frame(end);
            // uploads is raised before the call because waitFor counts from 1: the first over
            // waits for upload 1.
            const auto received = service.waitFor(++uploads);
            state.SetIterationTime(std::chrono::duration<double>(received - sent).count());
            // The read blocks until the over's record is written, which keeps a single upload
            // under way and so keeps waitFor's time correct. A result of zero or less means no
            // record came. SkipWithError does not leave the loop by itself, hence the break.
            if (::read(records[0], record, sizeof record) <= 0 || status != 0) {
                state.SkipWithError("the over gave no record");
                break;
            }
        }
    }
    ::close(records[0]);
    ::close(records[1]);
    ::close(devNull);
}
// Manual time makes the library report the value given to SetIterationTime instead of the length
// of the whole loop body.
BENCHMARK(BM_SegmentEndToUpload)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
