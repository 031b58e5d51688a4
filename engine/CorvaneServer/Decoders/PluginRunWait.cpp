#include "CorvaneServer/Decoders/PluginRunWait.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>

#include "CorvaneServer/Decoders/PluginProcess.hpp"
#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/decode.pb.h"

namespace corvane::server {

std::int32_t waitOutPluginRun(PluginProcess& plugin, const std::stop_token& stop,
                              const std::function<void(v1::DecodeRecord)>& emit,
                              const std::function<void()>& tick, std::chrono::milliseconds slice,
                              std::chrono::milliseconds afterExit) {
    ChildProcess* child = plugin.child();
    RecordQueue& records = plugin.records();
    std::optional<std::int32_t> status;
    std::chrono::steady_clock::time_point statusAt;
    bool exitsEnded = false;
    while (!stop.stop_requested()) {
        if (tick)
            tick();
        if (!status && !exitsEnded) {
            if (auto s = child->exits().tryPop()) {
                status = *s;
                statusAt = std::chrono::steady_clock::now();
            } else if (child->exits().ended()) {
                exitsEnded = true;
            }
        }
        if (records.ended()) {
            if (status || exitsEnded)
                break;
            if (auto s = child->exits().pop(slice)) {
                status = *s;
                break;
            }
            continue;
        }
        auto timeout = slice;
        if (status) {
            // Records written just before the exit are still on their way: end of file follows.
            const auto left = statusAt + afterExit - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero())
                break;
            timeout = std::min(timeout, std::chrono::ceil<std::chrono::milliseconds>(left));
        }
        if (auto record = records.pop(timeout))
            emit(std::move(*record));
    }
    return status.value_or(0);
}

namespace {

template <typename Write> PluginWrite offer(PluginProcess& plugin, const Write& write) {
    try {
        const PluginWrite result = write(std::chrono::seconds(2));
        // Half a frame sits in its pipe: that plug-in is done.
        if (result == PluginWrite::stalled)
            plugin.stop();
        return result;
    } catch (const std::exception&) {
        return PluginWrite::skipped;
    }
}

} // namespace

PluginWrite offerFrame(PluginProcess& plugin, const v1::Frame& frame) {
    return offer(plugin, [&](std::chrono::milliseconds deadline) { return plugin.writeFrame(frame, deadline); });
}

PluginWrite offerFrame(PluginProcess& plugin, std::string_view head, std::span<const std::byte> payload) {
    return offer(plugin,
                 [&](std::chrono::milliseconds deadline) { return plugin.writeFrame(head, payload, deadline); });
}

void waitOnStop(std::chrono::steady_clock::duration duration, const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, duration, [] { return false; });
}

} // namespace corvane::server
