#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "EngineCore/EngineError.hpp"

namespace google::protobuf {
class MessageLite;
} // namespace google::protobuf

namespace corvane::server {

// What one non-blocking framed write did.
enum class PluginWrite {
    written, // every byte went out
    skipped, // no room for the first byte (or the input is closed): nothing went out, still framed
    stalled, // the plug-in stopped reading inside the message and the deadline passed
};

// A write to a plug-in's input failed (the pipe broke, the descriptor went bad). DECODER_FAILED
// "the plugin is not reading its input (<reason>)"; errorNumber() tells a broken pipe apart.
class PluginPipeError : public engine::EngineError {
public:
    explicit PluginPipeError(int errorNumber);
    int errorNumber() const noexcept { return errorNumber_; }

private:
    int errorNumber_;
};

// The message as it goes on a pipe: the varint byte length, then the encoding.
std::string delimitedBytes(const google::protobuf::MessageLite& message);

// Writes `framed` (delimitedBytes' output) to the non-blocking `fd`, waiting 50 ms at a time for
// room once part of it is out, until `deadline` after the call. Throws PluginPipeError.
PluginWrite writeDelimited(int fd, std::string_view framed, std::chrono::steady_clock::duration deadline);
// The same for one message held in two pieces, `head` then `tail`, sent together without joining them
// (a frame's large payload stays where it is); skipped and stalled mean what they mean above.
PluginWrite writeDelimited(int fd, std::string_view head, std::span<const std::byte> tail,
                           std::chrono::steady_clock::duration deadline);

} // namespace corvane::server
