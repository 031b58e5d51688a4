#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string_view>

#include "CorvaneServer/Decoders/PluginFraming.hpp"

namespace corvane::v1 {
class DecodeRecord;
class Frame;
} // namespace corvane::v1

namespace corvane::server {

class PluginProcess;

// Waits out one run of a started plug-in: hands each record it writes to `emit`, in order, and calls
// `tick` at least every `slice`, until its exit status is in and its output has ended, or `stop`.
// Records still on their way when the status comes in are read for up to `afterExit` more. Gives the
// exit status, 0 when there is none (stopped, or the process gave no status).
std::int32_t waitOutPluginRun(PluginProcess& plugin, const std::stop_token& stop,
                              const std::function<void(v1::DecodeRecord)>& emit,
                              const std::function<void()>& tick,
                              std::chrono::milliseconds slice = std::chrono::milliseconds(200),
                              std::chrono::milliseconds afterExit = std::chrono::seconds(1));

// One live frame to `plugin`, waiting at most 2 s once it is partly written: a stalled plug-in is
// stopped (the cycle starts another), a broken pipe counts as skipped (the cycle sees the exit).
PluginWrite offerFrame(PluginProcess& plugin, const v1::Frame& frame);
// The same for a frame framed in two pieces (a header and the payload it ends with).
PluginWrite offerFrame(PluginProcess& plugin, std::string_view head, std::span<const std::byte> payload);

// Waits `duration`, or less when `stop` is requested.
void waitOnStop(std::chrono::steady_clock::duration duration, const std::stop_token& stop);

} // namespace corvane::server
