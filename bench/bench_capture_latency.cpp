// Latency through the whole capture engine at 2.4 MS/s: a radio streaming cs8 blocks in real time
// into DefaultCaptureEngine, four narrow-FM channels with their DSP thread, sinks and telemetry.
#include <benchmark/benchmark.h>

#include "EngineCore/Capture/DefaultCaptureEngine.hpp"
#include "EngineCore/DSP/Spectrum/FFTPlanCache.hpp"
#include "support/FMToneBlock.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace corvane::engine;

namespace {

constexpr std::uint64_t kRate = 2'400'000;
constexpr std::int64_t kBlock = CaptureDSPCore::blockSize;
constexpr std::int64_t kBlocks = 880; // about 6 s of stream
constexpr int kChannels = 4;

std::int64_t nowNs() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

// Steady-clock nanoseconds per block number, written once each by one thread and read after.
struct BlockTimes {
    std::vector<std::atomic<std::int64_t>> ns = std::vector<std::atomic<std::int64_t>>(kBlocks);
    void mark(std::uint64_t sampleIndex, std::int64_t at) {
        const auto block = static_cast<std::size_t>(sampleIndex / kBlock);
        if (block < ns.size())
            ns[block].store(at, std::memory_order_release);
    }
    std::int64_t at(std::uint64_t sampleIndex) const {
        const auto block = static_cast<std::size_t>(sampleIndex / kBlock);
        return block < ns.size() ? ns[block].load(std::memory_order_acquire) : 0;
    }
};

// A radio that delivers one cs8 block every 16384 / 2.4e6 s on its own thread, as an RTL-SDR does,
// and notes when it handed each block to the capture, which commits it to the ring.
class PacedRadio final : public RadioDevice {
public:
    explicit PacedRadio(BlockTimes& committed) : committed_(committed) {
        const auto iq = corvane::bench::fmToneBlock(kRate, 100'000, kBlock);
        bytes_.resize(static_cast<std::size_t>(2 * kBlock));
        for (std::size_t i = 0; i < iq.size(); ++i) {
            bytes_[2 * i] = static_cast<std::int8_t>(std::lround(iq[i].real() * 127));
            bytes_[2 * i + 1] = static_cast<std::int8_t>(std::lround(iq[i].imag() * 127));
        }
    }
    ~PacedRadio() override { stopStreaming(); }

    DeviceDescriptor descriptor() const override {
        DeviceDescriptor d;
        d.id = id_;
        d.driver = "bench";
        d.tuningRanges = {FrequencyRange{0, 2'000'000'000}};
        d.sampleRates = {kRate};
        d.nativeFormat = SampleFormat::cs8;
        return d;
    }
    std::vector<GainState> gains() const override { return {}; }
    void open() override {}
    void close() noexcept override { stopStreaming(); }
    void tune(std::uint64_t) override {}
    void setSampleRate(std::uint64_t) override {}
    void setGain(const std::string&, const GainValue&) override {}
    void startStreaming(const CaptureID& captureID, SampleDelivery delivery) override {
        thread_ = std::jthread([this, captureID, delivery = std::move(delivery)](std::stop_token stop) {
            const auto start = std::chrono::steady_clock::now();
            for (std::int64_t b = 0; b < kBlocks && !stop.stop_requested(); ++b) {
                std::this_thread::sleep_until(
                    start +
                    std::chrono::nanoseconds(b * kBlock * 1'000'000'000 / static_cast<std::int64_t>(kRate)));
                const auto index = static_cast<std::uint64_t>(b * kBlock);
                // Marked before the call, which converts and commits: never after the DSP thread
                // has already taken the block, and at most a conversion early.
                committed_.mark(index, nowNs());
                delivery(SampleBuffer{bytes_.data(), kBlock, SampleFormat::cs8},
                         SampleTime{captureID, index});
            }
            done_.store(true, std::memory_order_release);
            done_.notify_all();
        });
    }
    void stopStreaming() noexcept override {
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }
    void waitUntilDone() const { done_.wait(false, std::memory_order_acquire); }

private:
    const DeviceID id_;
    BlockTimes& committed_;
    std::vector<std::int8_t> bytes_;
    std::atomic<bool> done_{false};
    std::jthread thread_;
};

// Notes when the DSP thread wrote each block's audio; the meter record of the block is pushed
// right after, in the same pass, so this also stands for the moment the record was made.
class TimingSink final : public AudioSink {
public:
    explicit TimingSink(BlockTimes& written) : written_(written) {}
    SinkID id() const override { return id_; }
    AudioTap tap() const override { return AudioTap::audio; }
    void write(SampleBuffer, const SampleTime& at) noexcept override {
        written_.mark(at.sampleIndex, nowNs());
    }
    void flush() override {}
    void close() override {}

private:
    const SinkID id_;
    BlockTimes& written_;
};

double percentile(std::vector<double>& values, int p) {
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * static_cast<std::size_t>(p) / 100)];
}

// From a block's commit to its audio-sink write, and from a channel's meter record (made on the DSP
// thread) to a telemetry subscriber's pop. Reports the median and p99 of each in microseconds.
void BM_CaptureEngineLatency(benchmark::State& state) {
    FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate);
    for (auto _ : state) {
        BlockTimes committed;
        std::vector<std::unique_ptr<BlockTimes>> written;
        auto radio = std::make_shared<PacedRadio>(committed);
        DefaultCaptureEngine engine(radio, 100'000'000, kRate);
        std::vector<ChannelTelemetrySubscription> subscriptions;
        for (int c = 0; c < kChannels; ++c) {
            ChannelConfig config;
            config.offsetHz = 100'000 + c * 200'000;
            config.bandwidthHz = 12'500;
            auto channel = engine.addChannel(config);
            written.push_back(std::make_unique<BlockTimes>());
            channel->attach(std::make_shared<TimingSink>(*written.back()));
            subscriptions.push_back(channel->telemetrySubscription());
        }
        std::vector<std::vector<double>> telemetryUs(kChannels);
        std::vector<std::jthread> readers;
        for (int c = 0; c < kChannels; ++c) {
            readers.emplace_back([&, c] {
                while (!subscriptions[c].ended()) {
                    const auto item = subscriptions[c].pop(std::chrono::milliseconds(100));
                    const std::int64_t popped = nowNs();
                    if (const auto* meter = item ? std::get_if<ChannelMeterTelemetry>(&*item) : nullptr) {
                        if (const std::int64_t made = written[c]->at(meter->time.sampleIndex))
                            telemetryUs[c].push_back(static_cast<double>(popped - made) / 1e3);
                    }
                }
            });
        }
        engine.start();
        radio->waitUntilDone();
        engine.core()->drainPending(5'000);
        engine.stop(); // ends the subscriptions
        readers.clear();

        std::vector<double> audioUs;
        for (const auto& sink : written) {
            for (std::int64_t b = 0; b < kBlocks; ++b) {
                const auto index = static_cast<std::uint64_t>(b * kBlock);
                if (sink->at(index) != 0 && committed.at(index) != 0)
                    audioUs.push_back(static_cast<double>(sink->at(index) - committed.at(index)) / 1e3);
            }
        }
        std::vector<double> allTelemetry;
        for (const auto& values : telemetryUs)
            allTelemetry.insert(allTelemetry.end(), values.begin(), values.end());
        state.counters["audio_p50_us"] = percentile(audioUs, 50);
        state.counters["audio_p99_us"] = percentile(audioUs, 99);
        state.counters["audio_n"] = static_cast<double>(audioUs.size());
        state.counters["telemetry_p50_us"] = percentile(allTelemetry, 50);
        state.counters["telemetry_p99_us"] = percentile(allTelemetry, 99);
        state.counters["telemetry_n"] = static_cast<double>(allTelemetry.size());
        state.counters["overruns"] = static_cast<double>(engine.stats().overruns);
    }
}
BENCHMARK(BM_CaptureEngineLatency)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
