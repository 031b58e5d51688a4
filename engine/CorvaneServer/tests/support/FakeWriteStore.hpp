#pragma once

// Writes, a recording stand-in for the session store's apply and emit, and a scripted reader, shared by
// the write coalescer's tests.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "CorvaneServer/WriteCoalescer.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server::testing {

namespace v1 = corvane::v1;
using corvane::engine::EngineError;
using corvane::server::WriteCoalescer;

// A write to `target` without a parameter; the builders below add one.
inline v1::ParamWrite noParam(const std::string& target, std::uint64_t tag = 0) {
    v1::ParamWrite write;
    write.set_tag(tag);
    write.set_target_id(target);
    return write;
}

inline v1::ParamWrite offset(const std::string& target, std::int64_t hz, std::uint64_t tag = 0) {
    v1::ParamWrite write = noParam(target, tag);
    write.set_offset_hz(hz);
    return write;
}

inline v1::ParamWrite bandwidth(const std::string& target, std::uint32_t hz, std::uint64_t tag = 0) {
    v1::ParamWrite write = noParam(target, tag);
    write.set_bandwidth_hz(hz);
    return write;
}

inline v1::ParamWrite squelch(const std::string& target, double db, bool automatic) {
    v1::ParamWrite write = noParam(target);
    if (automatic)
        write.set_squelch_auto_db(db);
    else
        write.set_squelch_db(db);
    return write;
}

inline v1::ParamWrite gain(const std::string& target, const std::string& element, double db) {
    v1::ParamWrite write = noParam(target);
    write.mutable_gain()->set_element(element);
    write.mutable_gain()->set_db(db);
    return write;
}

// The store's side: records what it applies and refuses writes without a parameter, as the store does,
// and writes to targets named "gone". `gate`, when set, holds each apply until it is released.
class FakeStore {
public:
    void apply(const v1::ParamWrite& write) {
        {
            std::unique_lock lock(mutex_);
            applied_.push_back(write);
            changed_.notify_all();
            changed_.wait(lock, [this] { return !held_; });
        }
        if (write.param_case() == v1::ParamWrite::PARAM_NOT_SET)
            throw EngineError::invalidArgument("param is required", write.target_id());
        if (write.target_id() == "gone")
            throw EngineError::channelNotFound(write.target_id());
        if (write.target_id() == "broken")
            throw std::runtime_error("engine fell over");
    }
    void reject(const v1::WriteRejected& rejected) {
        std::lock_guard lock(mutex_);
        rejected_.push_back(rejected);
    }
    WriteCoalescer coalescer(std::chrono::milliseconds pause = WriteCoalescer::kPause) {
        return WriteCoalescer([this](const v1::ParamWrite& w) { apply(w); },
                              [this](const v1::WriteRejected& r) { reject(r); }, pause);
    }

    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    // Waits until `count` writes have reached apply (generous bound, never a pause to synchronise).
    bool waitForApplied(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return applied_.size() >= count; });
    }
    std::vector<v1::ParamWrite> applied() {
        std::lock_guard lock(mutex_);
        return applied_;
    }
    std::vector<v1::WriteRejected> rejected() {
        std::lock_guard lock(mutex_);
        return rejected_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    std::vector<v1::ParamWrite> applied_;
    std::vector<v1::WriteRejected> rejected_;
};

// A short text per write, so that whole sequences compare at once.
inline std::string describe(const v1::ParamWrite& write) {
    std::string text = write.target_id() + " ";
    switch (write.param_case()) {
    case v1::ParamWrite::kOffsetHz:
        return text + "offset " + std::to_string(write.offset_hz());
    case v1::ParamWrite::kBandwidthHz:
        return text + "bandwidth " + std::to_string(write.bandwidth_hz());
    case v1::ParamWrite::kSquelchDb:
        return text + "squelch " + std::to_string(static_cast<int>(write.squelch_db()));
    case v1::ParamWrite::kSquelchAutoDb:
        return text + "auto squelch " + std::to_string(static_cast<int>(write.squelch_auto_db()));
    case v1::ParamWrite::kGain:
        return text + "gain " + write.gain().element() + " " +
               std::to_string(static_cast<int>(write.gain().db()));
    default:
        return text + "field " + std::to_string(write.param_case());
    }
}

inline std::vector<std::string> describe(const std::vector<v1::ParamWrite>& writes) {
    std::vector<std::string> out;
    for (const auto& write : writes)
        out.push_back(describe(write));
    return out;
}

// Reads a fixed list of writes, then ends, the way a half-closed stream does.
inline WriteCoalescer::ReadWrite readerOf(std::vector<v1::ParamWrite> writes) {
    auto next = std::make_shared<std::size_t>(0);
    auto list = std::make_shared<std::vector<v1::ParamWrite>>(std::move(writes));
    return [next, list](v1::ParamWrite& write) {
        if (*next == list->size())
            return false;
        write = (*list)[(*next)++];
        return true;
    };
}

} // namespace corvane::server::testing
