#pragma once

#include <cstdint>

#include "CorvaneServer/ClientContext.hpp"

namespace corvane::server {

// What the session keeps beside each capture and the wire form reports. The creator is kept as its
// context and becomes a ClientInfo only when mapped.
struct CaptureMeta {
    ClientContext createdBy;
    std::int64_t lastInteractiveWriteNs = 0; // ns since the Unix epoch, real clock; 0 = never
    std::uint32_t liveAudioSinks = 0;        // system-audio sinks on the capture's channels

    friend bool operator==(const CaptureMeta&, const CaptureMeta&) = default;
};

} // namespace corvane::server
