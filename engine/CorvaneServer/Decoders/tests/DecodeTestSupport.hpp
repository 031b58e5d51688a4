#pragma once

// What the decode runner's tests share: a channel whose state, settings and sink refusal the test
// sets, a lease over it that counts its releases, plug-ins written as small shell scripts, and a
// recorder of the runner's reports.

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <google/protobuf/io/coded_stream.h>

#include "CorvaneServer/Decoders/DecodeRunner.hpp"
#include "CorvaneServer/Decoders/PluginCredentials.hpp"
#include "CorvaneServer/Decoders/RecordSink.hpp"
#include "EngineCore/ChannelLease.hpp"
#include "EngineCore/Channels/ChannelEngine.hpp"
#include "EngineCore/Channels/TelemetryHub.hpp"
#include "EngineCore/EngineError.hpp"
#include "corvane/v1/ai.pb.h"
#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/decode.pb.h"

namespace corvane::server::testing {

using namespace std::chrono_literals;

class FakeChannel final : public engine::ChannelEngine {
public:
    explicit FakeChannel(engine::ChannelConfig config = {}) : config_(config) {}

    engine::ChannelID id() const override { return id_; }
    engine::CaptureID captureID() const override { return captureID_; }
    engine::ChannelConfig config() override {
        std::lock_guard lock(mutex_);
        return config_;
    }
    engine::ChannelState state() override { return state_.load(); }
    std::uint32_t audioRate() const override { return 48'000; }
    void update(const engine::ChannelConfig& config) override {
        std::lock_guard lock(mutex_);
        config_ = config;
    }
    void attach(std::shared_ptr<engine::AudioSink> sink) override {
        if (refuse)
            throw engine::EngineError::failedPrecondition("the channel is closing", id_.string());
        std::lock_guard lock(mutex_);
        sinks_.push_back(std::move(sink));
    }
    void detach(const engine::SinkID& id) override {
        std::lock_guard lock(mutex_);
        std::erase_if(sinks_, [&](const auto& sink) { return sink->id() == id; });
        ++detached;
    }
    std::vector<std::shared_ptr<engine::AudioSink>> sinks() override {
        std::lock_guard lock(mutex_);
        return sinks_;
    }
    void captureMoved(std::uint64_t) override {}
    engine::ChannelTelemetrySubscription telemetrySubscription() override {
        if (beforeSubscribe)
            beforeSubscribe();
        auto subscription = hub_.subscribe();
        if (onSubscribed)
            onSubscribed();
        return subscription;
    }
    std::int64_t telemetryDropped() const override { return 0; }

    void setState(engine::ChannelState state) { state_.store(state); }
    void meter(double powerDBFS, double snrDB) {
        engine::ChannelMeterTelemetry meter;
        meter.time = engine::SampleTime{captureID_, 0};
        meter.powerDBFS = powerDBFS;
        meter.snrDB = snrDB;
        hub_.publish(meter);
    }
    void publish(const engine::ChannelTelemetry& item) { hub_.publish(item); }
    std::size_t subscribers() const { return hub_.subscriberCount(); }

    std::atomic<bool> refuse{false};
    std::atomic<int> detached{0};
    // Run on the subscriber's thread before each subscription and once it is made (what the second
    // publishes reaches it); set before the channel is used.
    std::function<void()> beforeSubscribe;
    std::function<void()> onSubscribed;

private:
    const engine::ChannelID id_;
    const engine::CaptureID captureID_;
    std::mutex mutex_;
    engine::ChannelConfig config_;
    std::atomic<engine::ChannelState> state_{engine::ChannelState::active};
    std::vector<std::shared_ptr<engine::AudioSink>> sinks_;
    engine::TelemetryHub hub_;
};

class FakeLease final : public engine::ChannelLease {
public:
    explicit FakeLease(std::shared_ptr<FakeChannel> channel) : channel_(std::move(channel)) {}
    engine::ChannelID channelID() const override { return channel_->id(); }
    engine::CaptureID captureID() const override { return channel_->captureID(); }
    std::shared_ptr<engine::ChannelEngine> engine() const override { return channel_; }
    void release() override { ++releases; }

    std::atomic<int> releases{0};

private:
    std::shared_ptr<FakeChannel> channel_;
};

// The runner's reports in order, and a wait for one.
class Reports {
public:
    DecodeRunner::StatusCallback callback() {
        return [this](v1::JobState state, const std::string& detail) {
            std::lock_guard lock(mutex_);
            items_.emplace_back(state, detail);
            changed_.notify_all();
        };
    }
    std::vector<std::pair<v1::JobState, std::string>> items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }
    std::vector<std::string> details() const {
        std::vector<std::string> out;
        for (const auto& item : items())
            out.push_back(item.second);
        return out;
    }
    // True once some report satisfies `match`.
    bool waitFor(const std::function<bool(v1::JobState, const std::string&)>& match,
                 std::chrono::milliseconds timeout = 10s) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            for (const auto& [state, detail] : items_) {
                if (match(state, detail))
                    return true;
            }
            return false;
        });
    }
    // True once more than `count` reports came.
    bool waitForMore(std::size_t count, std::chrono::milliseconds timeout = 10s) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return items_.size() > count; });
    }
    void clear() {
        std::lock_guard lock(mutex_);
        items_.clear();
    }
    bool waitForDetail(const std::string& detail, std::chrono::milliseconds timeout = 10s) const {
        return waitFor([&](v1::JobState, const std::string& d) { return d == detail; }, timeout);
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::pair<v1::JobState, std::string>> items_;
};

class CollectingSink final : public RecordSink {
public:
    void publish(const v1::DecodeRecord& record) override {
        if (beforePublish)
            beforePublish(record);
        std::lock_guard lock(mutex_);
        records_.push_back(record);
    }
    std::vector<v1::DecodeRecord> records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }

    // Runs on the publishing thread before each record is kept; set before the sink is used.
    std::function<void(const v1::DecodeRecord&)> beforePublish;

private:
    mutable std::mutex mutex_;
    std::vector<v1::DecodeRecord> records_;
};

// A credential store holding the key "sk-live-123" for every provider.
class KeyStore final : public PluginCredentials {
public:
    v1::SetCredentialRequest pluginCredential(const std::string& provider) override {
        if (beforeKey)
            beforeKey();
        v1::SetCredentialRequest request;
        request.set_provider(provider);
        request.set_secret("sk-live-123");
        return request;
    }
    std::optional<std::string> speechModel(const std::string&) override { return std::nullopt; }
    std::optional<std::string> secret(const std::string&) override { return "sk-live-123"; }
    std::optional<v1::Credential> credential(const std::string&) override { return v1::Credential(); }

    // Runs on the runner's thread as a plug-in's key is asked for, right before the plug-in is made.
    std::function<void()> beforeKey;
};

// The failures a runner ended its job with, as "CODE: message".
class Failures {
public:
    DecodeRunner::FailureCallback callback() {
        return [this](const engine::EngineError& error) {
            std::lock_guard lock(mutex_);
            items_.push_back(std::string(error.code()) + ": " + error.message());
        };
    }
    std::vector<std::string> items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> items_;
};

// How a thread start is refused: as a process at its thread limit does, or out of memory for the
// thread's state.
enum class Refusal { threadLimit, outOfMemory };

// Starts the runner's threads as it would itself, except that the `refused`-th start (counted from 1)
// throws as `how` says.
inline DecodeRunner::ThreadStart threadLimitAt(int refused, Refusal how = Refusal::threadLimit) {
    auto starts = std::make_shared<std::atomic<int>>(0);
    return [starts, refused, how](std::function<void(std::stop_token)> body) {
        if (starts->fetch_add(1) + 1 == refused) {
            if (how == Refusal::outOfMemory)
                throw std::bad_alloc();
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return std::jthread(std::move(body));
    };
}

// What a job whose decoder's `which` thread could not start ends with.
inline std::string threadLimitDetail(const std::string& which, Refusal how = Refusal::threadLimit) {
    return "the decoder's " + which + " thread could not start: " +
           (how == Refusal::outOfMemory ? std::string(std::bad_alloc().what())
                                        : std::string(std::strerror(EAGAIN)));
}

// What a runner whose `which` thread could not start reports: that, as the job's one end.
inline std::vector<std::pair<v1::JobState, std::string>>
threadLimitReports(const std::string& which, Refusal how = Refusal::threadLimit) {
    return {{v1::FAILED, threadLimitDetail(which, how)}};
}

// Starts a runner that meets the thread limit, and stops it once it has failed and given back its
// lease; the plug-in script `ran` names, when given, must not have run. Its reports are left to the
// caller.
template <typename Runner>
void runIntoThreadLimit(Runner& runner, const Reports& reports, const std::atomic<int>& releases,
                        const std::optional<std::string>& ran) {
    EXPECT_NO_THROW(runner.start());
    EXPECT_TRUE(reports.waitFor([](v1::JobState state, const std::string&) { return state == v1::FAILED; }));
    for (int i = 0; i < 500 && releases.load() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    runner.stop("cancelled");
    EXPECT_EQ(releases.load(), 1) << "the radio is given back once";
    if (ran) {
        EXPECT_FALSE(std::filesystem::exists(*ran)) << "a plug-in ran";
    }
}

// What one plug-in read, as it saved its input to `path`: its descriptor, then its whole frames (a
// frame cut off by its exit is left out).
struct PluginInput {
    v1::StreamDescriptor descriptor;
    std::vector<v1::Frame> frames;
};

inline PluginInput readRun(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    google::protobuf::io::CodedInputStream stream(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                  static_cast<int>(bytes.size()));
    PluginInput run;
    for (bool first = true;; first = false) {
        std::uint32_t length = 0;
        if (!stream.ReadVarint32(&length))
            break;
        std::string message;
        if (!stream.ReadString(&message, static_cast<int>(length)))
            break;
        if (first) {
            EXPECT_TRUE(run.descriptor.ParseFromString(message)) << path;
            continue;
        }
        v1::Frame frame;
        EXPECT_TRUE(frame.ParseFromString(message)) << path;
        run.frames.push_back(std::move(frame));
    }
    return run;
}

// A decoder whose program is the shell script `body`, in a directory of its own.
inline DecoderRegistry::Installed scriptDecoder(const std::string& directory, const std::string& name,
                                                const std::string& body, const std::string& provider = "") {
    const std::string path = directory + "/" + name + ".sh";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0700);
    DecoderRegistry::Installed installed;
    installed.manifest.set_name(name);
    installed.manifest.set_executable(path);
    installed.manifest.set_credential_provider(provider);
    installed.directory = directory;
    installed.executablePath = path;
    installed.ownProgram = true;
    return installed;
}

} // namespace corvane::server::testing
