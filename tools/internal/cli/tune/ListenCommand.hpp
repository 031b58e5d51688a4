#pragma once

#include "internal/cli/shell/parser/BufferedOutput.hpp"
#include "internal/cli/shell/parser/Text.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"

#include <corvane/v1/bulk.pb.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace corvane::tools::cli {

// listen's output: frames as raw PCM or as one JSON row each, through a 4096-byte buffer written
// with write(2) to a descriptor (or to a stream when there is none), flushed after every frame.
class ListenOutput {
public:
    ListenOutput(int fd, std::ostream* stream, bool binary, uint32_t sampleRate, std::string formatName);
    // Writes the frame; a frame with an empty payload writes nothing.
    Status frame(const v1::Frame& frame);
    Status flush() { return out_.flush(); }

private:
    BufferedOutput out_;
    bool binary_;
    std::string rowHead_; // the row's constant tail after sample_index
    std::string row_;
};

// Streams the session channel's audio (opened or created first) until the count, the context or
// the daemon's end; the channel is torn down afterwards when this run made it.
MaybeError runListen(const Context& ctx, VerbSession& vs, const TuneOptions& opts,
                     const std::string& channelID, bool binary, int64_t count);

} // namespace corvane::tools::cli
