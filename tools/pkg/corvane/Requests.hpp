#pragma once

#include <corvane/v1/control.pb.h>
#include <corvane/v1/decode.pb.h>

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::tools {

namespace v1 = corvane::v1;

// Devices, captures, channels and sinks in ascending byte-wise order of their ids (stable); the
// rest untouched. Row numbers that commands show follow this order.
void SortState(v1::GetStateResponse* state);

// EventScope{daemon: true}.
v1::EventScope DaemonScope();
// A copy of the scope (of DaemonScope() when none) with since_seq = seq.
v1::EventScope ScopeSince(const v1::EventScope* scope, uint64_t seq);

v1::DeviceSource FileSource(const std::string& path, bool loop);
v1::DeviceSource RtlTCPSource(const std::string& host, uint32_t port);

v1::RecordSubscription RecordScopeJob(const std::string& jobID, std::optional<uint64_t> sinceSeq);
v1::RecordSubscription RecordScopeProtocol(const std::string& protocol);

// "corv://recordings/" + the job id.
std::string RecordingURI(const std::string& jobID);
// "corv://recordings/<job>/<part>" for a part above 0, else RecordingURI.
std::string RecordingPartURI(const std::string& jobID, int64_t part);

} // namespace corvane::tools
