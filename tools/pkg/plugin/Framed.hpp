#pragma once

#include <exception>
#include <functional>
#include <string>

#include "pkg/plugin/Runtime.hpp"

namespace corvane::v1 {
class Frame;
class SetCredentialRequest;
} // namespace corvane::v1

namespace corvane::tools::plugin {

// What every mode shares: the key, the descriptor, then one step per frame.
using FrameStep = std::function<std::string(const v1::Frame&)>;
// Error text, or empty with `step` set.
using Setup = std::function<std::string(const v1::StreamDescriptor&, const RecordSink&, FrameStep& step)>;

// The framed loop over `streams`: the key when CORVANE_KEY_ON_STDIN announces one (kept in `key`
// when given, which is otherwise left alone), the descriptor, `setup`, then frames until the
// input ends. Empty on success, else the run's error text.
std::string runFramed(Streams streams, const Setup& setup, v1::SetCredentialRequest* key = nullptr);

// Builds through `make`; its refusal (a rate out of range, a key it cannot use) becomes the error.
template <class Built, class Make> std::string build(const Make& make, Built& out) {
    try {
        out = make();
        return out ? std::string() : std::string("plugin: the decoder could not be built");
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The exit status for a run's result, its error written as the last line on `errorFd`.
int finish(const std::string& error, int errorFd);

} // namespace corvane::tools::plugin
