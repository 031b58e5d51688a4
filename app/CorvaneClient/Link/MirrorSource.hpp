#pragma once

#include "CorvaneClient/Link/ClientStream.hpp"

#include <corvane/v1/control.pb.h>

#include <cstdint>
#include <memory>
#include <stop_token>

namespace corvane::app {

class DaemonConnection;

// What the mirror reads the daemon through. Both calls block and may be called from any thread;
// a stop request ends them early.
class MirrorSource {
public:
    virtual ~MirrorSource() = default;
    // The sorted snapshot; throws CorvaneError.
    virtual corvane::v1::GetStateResponse state(std::stop_token stop) = 0;
    // The daemon-wide event stream after the given number.
    virtual std::unique_ptr<ClientStream<corvane::v1::Event>> events(std::uint64_t sinceSeq) = 0;
};

// The daemon itself, through the app's connection.
std::shared_ptr<MirrorSource> connectionSource(std::shared_ptr<DaemonConnection> connection);

} // namespace corvane::app
