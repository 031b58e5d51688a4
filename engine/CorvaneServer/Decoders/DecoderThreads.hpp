#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace corvane::server {

// Starts one of a decode runner's threads running `body`; throws std::system_error when none can
// start. Tests put in one that fails as a process at its thread limit does.
using DecoderThreadStart = std::function<std::jthread(std::function<void(std::stop_token)> body)>;

// The thread `start` gives, or a plain std::jthread when `start` is empty.
std::jthread startDecoderThread(const DecoderThreadStart& start, std::function<void(std::stop_token)> body);

// The status of a job whose decoder's `which` thread could not start.
std::string decoderThreadFailure(std::string_view which, const std::system_error& error);

} // namespace corvane::server
