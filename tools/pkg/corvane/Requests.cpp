/*
 * Builds small request messages and recording URIs from plain values, and puts the lists of a
 * state reply into a fixed order. The functions keep no state; ScopeSince falls back on
 * DaemonScope, and RecordingPartURI extends RecordingURI.
 */
#include "pkg/corvane/Requests.hpp"

#include <algorithm>

namespace corvane::tools {

namespace {

// The id callbacks spell out a reference return type; without it each comparison would copy two
// strings.
template <class Field, class Id> void sortById(Field* items, Id id) {
    std::stable_sort(items->begin(), items->end(),
                     [&](const auto& a, const auto& b) { return id(a) < id(b); });
}

} // namespace

// Sorts in place. The resolvers take row numbers as positions in these lists, so a state has to be
// sorted before rows are shown or looked up.
void SortState(v1::GetStateResponse* state) {
    if (state == nullptr) {
        return;
    }
    sortById(state->mutable_devices(),
             [](const v1::DeviceDescriptor& d) -> const std::string& { return d.device_id(); });
    sortById(state->mutable_captures(),
             [](const v1::Capture& c) -> const std::string& { return c.capture_id(); });
    sortById(state->mutable_channels(),
             [](const v1::Channel& c) -> const std::string& { return c.channel_id(); });
    sortById(state->mutable_sinks(), [](const v1::Sink& s) -> const std::string& { return s.sink_id(); });
}

v1::EventScope DaemonScope() {
    v1::EventScope s;
    s.set_daemon(true);
    return s;
}

v1::EventScope ScopeSince(const v1::EventScope* scope, uint64_t seq) {
    // Works on a copy, so the caller's scope keeps its own since_seq.
    v1::EventScope s = scope != nullptr ? *scope : DaemonScope();
    s.set_since_seq(seq);
    return s;
}

v1::DeviceSource FileSource(const std::string& path, bool loop) {
    v1::DeviceSource s;
    s.mutable_file()->set_path(path);
    s.mutable_file()->set_loop(loop);
    return s;
}

v1::DeviceSource RtlTCPSource(const std::string& host, uint32_t port) {
    v1::DeviceSource s;
    s.mutable_rtl_tcp()->set_host(host);
    s.mutable_rtl_tcp()->set_port(port);
    return s;
}

v1::RecordSubscription RecordScopeJob(const std::string& jobID, std::optional<uint64_t> sinceSeq) {
    v1::RecordSubscription s;
    s.set_job_id(jobID);
    if (sinceSeq) {
        s.set_since_seq(*sinceSeq);
    }
    return s;
}

v1::RecordSubscription RecordScopeProtocol(const std::string& protocol) {
    v1::RecordSubscription s;
    s.set_protocol(protocol);
    return s;
}

std::string RecordingURI(const std::string& jobID) {
    return "corv://recordings/" + jobID;
}

std::string RecordingPartURI(const std::string& jobID, int64_t part) {
    // Part 0 or below gives the URI of the whole recording, since ParseRecordingURI refuses "/0".
    return part > 0 ? RecordingURI(jobID) + "/" + std::to_string(part) : RecordingURI(jobID);
}

} // namespace corvane::tools
