// An IQ statistics decode job inside one process: a file radio paced at 2.4 MS/s hands its blocks to
// the job's tap, whose frame ring the job's drain empties into corvdec-iqstat (the staged program)
// while the job's cycle emits its records. The capture engine's DSP thread is left out: the file
// radio's thread calls the tap as that thread would.
//
// Figures, each beside its goal: the CPU of the job's own threads (the cycle, the drain and the
// plug-in's output reader, read from /proc/self/task/*/stat) under 2 % of one core, and no ring drops
// over the run (30 s; --seconds N).
//
// A plain program: it prints each figure beside its goal and exits 2 on a miss, 1 when it cannot run.
// Usage: bench_iq_decode_job [--seconds N]

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneServer/Bulk/FrameRing.hpp"
#include "CorvaneServer/Decoders/DecoderRegistry.hpp"
#include "CorvaneServer/Decoders/IQDecodeRunner.hpp"
#include "CorvaneServer/Decoders/RecordSink.hpp"
#include "EngineCore/Capture/CaptureEngine.hpp"
#include "EngineCore/CaptureIQLease.hpp"
#include "EngineCore/Devices/FilePlaybackDevice.hpp"
#include "EngineCore/Logging.hpp"
#include "corvane/v1/decode.pb.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// The same rate goes into the source file's name and its JSON, the lease and the radio, so the
// three sides of the job cannot disagree about it.
constexpr std::uint64_t kRate = 2'400'000;
constexpr std::uint64_t kCenter = 100'000'000;

std::string writeSourceFile(const std::string& dir) {
    const std::string stem = dir + "/iq-" + std::to_string(kRate);
    std::vector<float> samples(2 * 4 * 1024 * 1024);
    // The fixed seed gives the generator the same sequence on every run, so runs can be compared.
    std::mt19937 random(7);
    std::normal_distribution<float> value(0, 0.1f);
    for (auto& v : samples)
        v = value(random);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the radio opens the path. Each float takes 4 bytes: 8,388,608 floats make 33,554,432 bytes.
    std::ofstream(stem + ".cf32", std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * 4));
    std::ofstream(stem + ".json") << R"({"format": "cf32", "sample_rate": )" << kRate << R"(, "center_hz": )"
                                  << kCenter << "}";
    return stem + ".cf32";
}

// A capture that only hands the radio's blocks to its taps.
class TapOnlyCapture final : public corvane::engine::CaptureEngine {
public:
    corvane::engine::CaptureID id() const override { return id_; }
    corvane::engine::DeviceID deviceID() const override { return deviceID_; }
    corvane::engine::CaptureSnapshot snapshot() override { return {}; }
    // There is no ladder to return a reference to, so a caller that asks for one ends the process.
    corvane::engine::SpectrumLadder& spectrum() override { std::abort(); }
    void start() override {}
    void stop() override {}
    void retune(std::uint64_t) override {}
    void setSampleRate(std::uint64_t) override {}
    void setGain(const std::string&, const corvane::engine::GainValue&) override {}
    std::shared_ptr<corvane::engine::ChannelEngine>
    addChannel(const corvane::engine::ChannelConfig&) override {
        return nullptr;
    }
    void removeChannel(const corvane::engine::ChannelID&) override {}
    std::shared_ptr<corvane::engine::ChannelEngine> channel(const corvane::engine::ChannelID&) override {
        return nullptr;
    }
    std::vector<std::shared_ptr<corvane::engine::ChannelEngine>> channels() override { return {}; }
    // Taps come and go on other threads than the radio's, so the list is only touched under the
    // mutex that deliver() holds too.
    void addTap(std::shared_ptr<corvane::engine::CaptureTap> tap) override {
        std::lock_guard lock(mutex_);
        taps_.push_back(std::move(tap));
    }
    // The tap is closed and dropped under the lock, so deliver() is never halfway through a write
    // to a tap being closed, and never meets it afterwards. An id that matches nothing leaves the
    // list as it was.
    void removeTap(const corvane::engine::StreamID& id) override {
        std::lock_guard lock(mutex_);
        std::erase_if(taps_, [&](const auto& tap) {
            if (tap->id() != id)
                return false;
            tap->close();
            return true;
        });
    }
    void deviceLost() override {}
    void deviceRebound(std::shared_ptr<corvane::engine::RadioDevice>) override {}

    // Called from the radio's stream callback. The lock is held across the writes to all taps, so
    // a slow tap delays both the radio's thread and any addTap() or removeTap(). The time is
    // rebuilt with this capture's own id; only the sample index is taken over.
    void deliver(const corvane::engine::SampleBuffer& block, const corvane::engine::SampleTime& at) {
        std::lock_guard lock(mutex_);
        for (const auto& tap : taps_)
            tap->write(block, corvane::engine::SampleTime{id_, at.sampleIndex});
    }

private:
    // Fixed for the object's life: the lease, the radio's stream and the times handed to the taps
    // all carry this one id.
    const corvane::engine::CaptureID id_;
    const corvane::engine::DeviceID deviceID_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<corvane::engine::CaptureTap>> taps_;
};

// Gives the runner the tap-only capture together with the constants the source file was written
// with. It shares ownership of the capture, so release() has nothing to undo.
class Lease final : public corvane::engine::CaptureIQLease {
public:
    explicit Lease(std::shared_ptr<TapOnlyCapture> capture) : capture_(std::move(capture)) {}
    corvane::engine::CaptureID captureID() const override { return capture_->id(); }
    std::uint64_t sampleRateHz() const override { return kRate; }
    std::uint64_t centerHz() override { return kCenter; }
    std::shared_ptr<corvane::engine::CaptureEngine> capture() const override { return capture_; }
    void release() override {}

private:
    std::shared_ptr<TapOnlyCapture> capture_;
};

class Counting final : public corvane::server::RecordSink {
public:
    // Counts the record and ignores its content. The counter is atomic because main() reads it
    // while the job is still publishing.
    void publish(const corvane::v1::DecodeRecord&) override { ++records; }
    std::atomic<std::uint64_t> records{0};
};

// utime + stime of this process's threads whose names the job gives them, in seconds.
double jobThreadSeconds() {
    // The kernel counts thread time in clock ticks. At 100 ticks a second, a utime of 45 and a
    // stime of 15 make 0.6 s.
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    double total = 0;
    std::error_code error;
    // Only threads alive at the moment of reading are counted. With the error code given, a
    // directory that cannot be opened yields no entries and a total of 0 rather than a throw.
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task", error)) {
        std::ifstream stat(task.path() / "stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The thread name stands in parentheses and may itself hold spaces or parentheses, hence
        // the first '(' and the last ')'. A thread that ended since the listing gives an empty
        // text, finds neither and is skipped.
        const std::size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        const std::string name = text.substr(open + 1, close - open - 1);
        if (!name.starts_with("dec."))
            continue;
        // Splitting starts after the name, so index 0 is the state, the third field of the stat
        // line. The 14th and 15th, utime and stime, are then at 11 and 12, which is why at least
        // 13 fields are needed.
        std::istringstream fields(text.substr(close + 1));
        std::vector<std::string> field;
        for (std::string f; fields >> f;)
            field.push_back(f);
        if (field.size() >= 13)
            total += (std::stod(field[11]) + std::stod(field[12])) / ticks;
    }
    return total;
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 30;
    // A --seconds without a value after it is ignored, and the last one given wins.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
    corvane::engine::setLogLevel(spdlog::level::warn);
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and not
    // a string literal.
    char pattern[] = "/tmp/corvane-bench-iqjob-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string path = writeSourceFile(dir);

    const corvane::server::DecoderRegistry registry({CORVANE_BENCH_DECODERS}, {});
    auto installed = registry.find("iqstat");
    if (!installed) {
        std::fprintf(stderr, "no iqstat decoder in %s\n", CORVANE_BENCH_DECODERS);
        return 1;
    }
    const auto capture = std::make_shared<TapOnlyCapture>();
    const auto sink = std::make_shared<Counting>();
    corvane::server::IQDecodeRunner::Config config;
    // The entry is moved out, so installed must not be read after this line.
    config.installed = std::move(*installed);
    config.lease = std::make_shared<Lease>(capture);
    config.sink = sink;
    // The status callback captures these two by reference. They are declared before the runner, so
    // they are destroyed after main() lets go of it.
    std::mutex statusMutex;
    std::string lastStatus;
    config.onStatus = [&](corvane::v1::JobState, const std::string& detail) {
        std::lock_guard lock(statusMutex);
        lastStatus = detail;
    };
    const auto runner = corvane::server::IQDecodeRunner::create(std::move(config));

    corvane::engine::FilePlaybackDevice radio(path, true);
    radio.open();
    radio.setSampleRate(kRate);
    // The job starts before the radio streams, so its start-up does not compete with incoming
    // blocks.
    runner->start();
    // Until the plug-in runs, so that its start is not in the figure.
    for (int i = 0; i < 500; ++i) {
        {
            // The lock ends with the inner block, before the sleep, so the status callback is not
            // held up for 10 ms at a time. The 500 rounds bound the wait to about 5 s, after which
            // the run goes on either way.
            std::lock_guard lock(statusMutex);
            if (lastStatus.starts_with("decoding with iqstat"))
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The callback holds its own reference to the capture, so the capture lives as long as the
    // radio keeps the callback.
    radio.startStreaming(capture->id(),
                         [capture](const corvane::engine::SampleBuffer& block,
                                   const corvane::engine::SampleTime& at) { capture->deliver(block, at); });
    // Two seconds of streaming pass before the first readings, which keeps the start of the flow
    // out of the figures.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double cpuBefore = jobThreadSeconds();
    const auto began = Clock::now();
    // CPU time, drops and records are all running totals, so each is read before and after the
    // sleep and only the difference counts. Drops during the warm-up are left out this way.
    const std::uint64_t droppedBefore = runner->ring()->totalDroppedSamples();
    const std::uint64_t recordsBefore = sink->records.load();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = jobThreadSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - began).count();
    const std::uint64_t dropped = runner->ring()->totalDroppedSamples() - droppedBefore;
    const std::uint64_t records = sink->records.load() - recordsBefore;
    // The radio stops first, so no block is on its way to the tap while the runner shuts down. The
    // directory goes last, once the radio has closed the file in it.
    radio.stopStreaming();
    runner->stop("cancelled");
    radio.close();
    fs::remove_all(dir);

    // Measured against real elapsed time, not the seconds asked for. 0.45 s of CPU over 30 s is
    // 1.5 % and meets the goal; 0.6 s is 2 % and misses it, as the comparison is strict.
    const double share = 100 * cpu / wall;
    const bool cpuMet = share < 2.0;
    const bool dropsMet = dropped == 0;
    std::printf("iqstat job at %.1f MS/s over %.0f s: %llu records\n", kRate / 1e6, wall,
                static_cast<unsigned long long>(records));
    std::printf("  job threads' CPU: %.3f %% of a core (goal < 2 %%): %s\n", share,
                cpuMet ? "met" : "MISSED");
    std::printf("  ring drops: %llu samples (goal none): %s\n", static_cast<unsigned long long>(dropped),
                dropsMet ? "met" : "MISSED");
    return cpuMet && dropsMet ? 0 : 2;
}
