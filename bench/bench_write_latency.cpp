// Write-to-event latency through corvaned: a client streams offset_hz writes to a channel on a
// file radio over the Unix socket while another call watches the events; each channel event is matched
// to the write whose offset it carries. At 60 writes a second every write should show (one 20 ms pause
// plus one engine update: p99 at or under 40 ms is strong); at 10,000 a second most are coalesced away,
// and the latency of those that show must not grow from the first half of the run to the second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <grpcpp/client_context.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include "corvane/v1/control.grpc.pb.h"

// POSIX leaves this declaration to the program; the daemon is started with this process's
// environment.
extern char** environ;

namespace {

namespace v1 = corvane::v1;
using Clock = std::chrono::steady_clock;

// Half of this rate is 120 kHz, so the offsets written below, from -100 to 100 kHz, stay inside
// the recorded band.
constexpr std::uint64_t sampleRate = 240'000;
constexpr std::uint64_t centerHz = 100'000'000;

void writeRecording(const std::string& stem) {
    std::vector<float> samples(sampleRate * 2);
    for (std::size_t i = 0; i < sampleRate; ++i) {
        samples[2 * i] = static_cast<float>(0.1 * std::cos(0.0628 * static_cast<double>(i)));
        samples[2 * i + 1] = static_cast<float>(0.1 * std::sin(0.0628 * static_cast<double>(i)));
    }
    // The stream is a temporary, so the file is closed at the end of the statement, before the
    // daemon is asked to attach it.
    std::ofstream(stem + ".cf32", std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * 4));
    std::ofstream(stem + ".json") << "{\"format\": \"cf32\", \"sample_rate\": " << sampleRate
                                  << ", \"center_hz\": " << centerHz << "}";
}

// gRPC allows one call per ClientContext, so each call takes a new one from here.
std::unique_ptr<grpc::ClientContext> call() {
    auto context = std::make_unique<grpc::ClientContext>();
    context->AddMetadata("corvane-client-id", "cli_01JF3Z9K4Q8W2M6T0V5RBENCH0");
    context->AddMetadata("corvane-client-kind", "cli");
    context->AddMetadata("corvane-client-label", "bench");
    return context;
}

void require(const grpc::Status& status, const char* what) {
    if (!status.ok())
        throw std::runtime_error(std::string(what) + ": " + status.error_message());
}

// corvaned with one file radio, one capture and one channel, and a watcher that stamps the arrival of
// every offset the channel's events carry.
class Session {
public:
    // The order matters: the daemon must answer before any call, the recording must exist before
    // it is attached, and capture and channel each need the id made by the step before. channelID_
    // is set before the watcher thread starts, which reads it without the lock.
    Session() {
        char pattern[] = "/tmp/corvane-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        const std::string socket = dir_ + "/run/s.sock";
        const std::string daemon = CORVANED_PATH;
        // Data, record store and recordings all in the temporary directory, never the user's.
        std::vector<std::string> args = {daemon,    "--socket",   socket,          "--data",      dir_ + "/d",
                                         "--store", dir_ + "/st", "--recordings",  dir_ + "/rec", "--secrets",
                                         "file",    "--no-audio", "--no-hardware", "--log-level", "warning"};
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, daemon.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start " + daemon);

        channel_ = grpc::CreateChannel("unix:" + socket, grpc::InsecureChannelCredentials());
        if (!channel_->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(30)))
            throw std::runtime_error("corvaned does not answer on " + socket);
        stub_ = v1::Control::NewStub(channel_);

        writeRecording(dir_ + "/tone");
        v1::AttachFileDeviceRequest attach;
        attach.set_path(dir_ + "/tone.cf32");
        attach.set_loop(true);
        v1::DeviceDescriptor device;
        require(stub_->AttachFileDevice(call().get(), attach, &device), "AttachFileDevice");
        v1::CreateCaptureRequest capture;
        capture.set_device_id(device.device_id());
        capture.set_center_hz(centerHz);
        v1::Capture made;
        require(stub_->CreateCapture(call().get(), capture, &made), "CreateCapture");
        v1::CreateChannelRequest channel;
        channel.set_capture_id(made.capture_id());
        channel.set_persistent(true);
        v1::Channel madeChannel;
        require(stub_->CreateChannel(call().get(), channel, &madeChannel), "CreateChannel");
        channelID_ = madeChannel.channel_id();

        watchContext_ = call();
        v1::EventScope scope;
        scope.set_daemon(true);
        reader_ = stub_->WatchEvents(watchContext_.get(), scope);
        // Blocks until the daemon has answered the call, so that the watch has reached it before
        // the first write goes out.
        reader_->WaitForInitialMetadata();
        watcher_ = std::thread([this] { watch(); });
    }

    ~Session() {
        // The cancel makes a blocked Read return false, which ends watch(); without it the join
        // would wait on. The daemon is stopped only after that, and its directory goes once the
        // process has been waited for.
        watchContext_->TryCancel();
        watcher_.join();
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    const std::string& channelID() const { return channelID_; }
    v1::Control::Stub& stub() { return *stub_; }

    // Called before each run, since try_emplace would otherwise keep an old arrival for an offset
    // that comes up again.
    void forget() {
        std::lock_guard lock(mutex_);
        arrivals_.clear();
    }
    // Returns a copy made under the lock, so the caller can search it while the watcher goes on
    // inserting.
    std::map<std::int64_t, Clock::time_point> arrivals() {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

private:
    void watch() {
        v1::Event event;
        while (reader_->Read(&event)) {
            if (!event.has_channel() || event.channel().channel_id() != channelID_)
                continue;
            // Taken before the lock, so waiting for the mutex does not count as latency.
            const auto now = Clock::now();
            std::lock_guard lock(mutex_);
            // Keeps the first arrival: later events that repeat the offset change nothing.
            arrivals_.try_emplace(event.channel().offset_hz(), now);
        }
        reader_->Finish();
    }

    std::string dir_;
    pid_t pid_ = -1;
    std::shared_ptr<grpc::Channel> channel_;
    std::unique_ptr<v1::Control::Stub> stub_;
    std::string channelID_;
    std::unique_ptr<grpc::ClientContext> watchContext_;
    std::unique_ptr<grpc::ClientReader<v1::Event>> reader_;
    std::thread watcher_;
    std::mutex mutex_;
    std::map<std::int64_t, Clock::time_point> arrivals_;
};

// Built on first use and shared by both rates, so the daemon starts once and is stopped at program
// exit.
Session& session() {
    static Session instance;
    return instance;
}

// Nearest rank on a sorted copy: with 180 values, p = 0.99 gives 0.99 * 179 + 0.5 = 177.71, so
// index 177. No values give NAN.
double percentileMs(std::vector<double> values, double p) {
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

// Streams `writesPerSecond` offset writes for `seconds`, each with a fresh offset, then reports the
// delay from each write's send to the first channel event that carries its offset.
void BM_WriteToEventLatency(benchmark::State& state) {
    Session& s = session();
    const auto perSecond = static_cast<std::int64_t>(state.range(0));
    // 60 a second makes 180 writes in 3 s; 10,000 a second makes 10,000 writes in 1 s.
    const double seconds = perSecond <= 100 ? 3.0 : 1.0;
    const auto count = static_cast<std::int64_t>(static_cast<double>(perSecond) * seconds);
    const auto interval = std::chrono::nanoseconds(1'000'000'000 / perSecond);
    // Kept across runs, so a run goes on from where the last one stopped. The 200,001 values from
    // -100,000 to 100,000 outnumber a run's writes, so no offset comes twice in a run and an
    // event's offset points to one write.
    static std::int64_t nextOffset = -100'000;

    std::vector<double> all, firstHalf, secondHalf;
    std::uint64_t applied = 0;
    for (auto _ : state) {
        s.forget();
        std::vector<std::pair<std::int64_t, Clock::time_point>> sent;
        sent.reserve(static_cast<std::size_t>(count));
        auto context = call();
        v1::WriteSummary summary;
        auto writer = s.stub().WriteParams(context.get(), &summary);
        v1::ParamWrite write;
        write.set_target_id(s.channelID());
        const auto start = Clock::now();
        for (std::int64_t i = 0; i < count; ++i) {
            // Each target time is counted from start, so one late write does not push back all
            // that follow.
            std::this_thread::sleep_until(start + interval * i);
            if (nextOffset > 100'000)
                nextOffset = -100'000;
            const std::int64_t offset = nextOffset++;
            write.set_tag(static_cast<std::uint64_t>(i + 1));
            write.set_offset_hz(offset);
            // Stamped before Write, so any time that call blocks is part of the latency.
            sent.emplace_back(offset, Clock::now());
            writer->Write(write);
        }
        writer->WritesDone();
        // Finish waits for the daemon's reply; summary is filled only then.
        require(writer->Finish(), "WriteParams");
        applied += summary.writes_applied();
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the last event's way back

        const auto arrivals = s.arrivals();
        // sent is in send order, so i tells the half: of 180 writes, 0 to 89 are the first.
        for (std::size_t i = 0; i < sent.size(); ++i) {
            auto found = arrivals.find(sent[i].first);
            if (found == arrivals.end())
                continue; // replaced by a newer write before its batch
            const double ms =
                std::chrono::duration<double, std::milli>(found->second - sent[i].second).count();
            all.push_back(ms);
            (i < sent.size() / 2 ? firstHalf : secondHalf).push_back(ms);
        }
    }
    state.counters["p50_ms"] = percentileMs(all, 0.50);
    state.counters["p99_ms"] = percentileMs(all, 0.99);
    state.counters["p99_first_half_ms"] = percentileMs(firstHalf, 0.99);
    state.counters["p99_second_half_ms"] = percentileMs(secondHalf, 0.99);
    state.counters["events_matched"] = static_cast<double>(all.size());
    state.counters["writes_applied"] = static_cast<double>(applied);
}
// One iteration is already a whole run of writes, so one is enough. Real time is asked for because
// the thread mostly sleeps, which CPU time would not show.
BENCHMARK(BM_WriteToEventLatency)
    ->Arg(60)
    ->Arg(10'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
