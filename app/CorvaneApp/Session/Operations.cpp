/*
 * Holds the session's background tasks and its calls that attach or detach sinks and end channels.
 * Those calls run through offWaiting without a deadline, and the coroutine resumes when the daemon
 * has answered. The session may be gone by then, so a coroutine that touches members afterwards
 * copies alive_ first and checks it after the wait. Attaching passes a failure on to its caller,
 * while detaching a sink or ending a channel only logs it.
 */
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Link/WriteCoalescer.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "Session/AppSession.hpp"

#include <algorithm>

namespace corvane::app {

void AppSession::spawn(Task<> task) {
    // Finished tasks are swept here, so one stays in the list until the next spawn. A task that
    // ended without suspending is not stored at all.
    std::erase_if(background_, [](const Task<>& t) { return t.done(); });
    if (!task.done()) {
        background_.push_back(std::move(task));
    }
}

std::string AppSession::selfClientID() const {
    return f_.daemon ? f_.daemon->identity().id : std::string();
}

bool AppSession::hasRadio() const {
    // An empty device list gives false, as does one where each device is disconnected.
    return std::any_of(f_.state.devices.begin(), f_.state.devices.end(),
                       [](const v1::DeviceDescriptor& d) { return d.state() != v1::DISCONNECTED; });
}

void AppSession::setView(std::optional<uint64_t> spanHz, std::optional<uint64_t> centreHz) {
    store(Field::viewSpanHz, f_.viewSpanHz, spanHz);
    store(Field::viewCentreHz, f_.viewCentreHz, centreHz);
}

Task<v1::Sink> AppSession::attachOwnSink(v1::AttachSinkRequest request) {
    f_.attachingSink = true;
    auto alive = alive_;
    auto attach = offWaiting([daemon = f_.daemon, request = std::move(request)](std::stop_token stop) {
        return daemon->call(daemon->control(), &v1::Control::Stub::AttachSink, request, stop,
                            DaemonConnection::noDeadline);
    });
    std::optional<v1::Sink> attached;
    // The exception is kept rather than left to fly, so that attachingSink is cleared first on
    // failure too.
    std::exception_ptr failed;
    try {
        attached = co_await attach;
    } catch (...) {
        failed = std::current_exception();
    }
    // Without the session no member is touched, yet the caller still gets the sink or the error.
    if (*alive) {
        f_.attachingSink = false;
        if (attached) {
            // Works on a copy so that the change to heldSink goes through store.
            HeldObject<v1::Sink> next = f_.heldSink;
            next.made(*attached, attached->sink_id(), services_.now());
            store(Field::heldSink, f_.heldSink, std::move(next));
        }
    }
    if (failed) {
        std::rethrow_exception(failed);
    }
    co_return *attached;
}

Task<std::optional<CorvaneError>> AppSession::detachCall(std::string sinkID) {
    auto detach = offWaiting([daemon = f_.daemon, sinkID = std::move(sinkID)](std::stop_token stop) {
        v1::DetachSinkRequest request;
        request.set_sink_id(sinkID);
        (void)daemon->call(daemon->control(), &v1::Control::Stub::DetachSink, request, stop,
                           DaemonConnection::noDeadline);
    });
    // The failure becomes a value, so detachSink needs no try block around its wait.
    std::optional<CorvaneError> failed;
    try {
        co_await detach;
    } catch (...) {
        failed = CorvaneError::fromCurrentException();
    }
    co_return failed;
}

Task<> AppSession::detachSink(std::string sinkID) {
    if (!f_.daemon || f_.detachingSinks.contains(sinkID)) {
        co_return;
    }
    // Entered before the wait, so a second request for the same sink returns at once while the
    // first is under way. The id goes out again on success and failure alike, which lets a failed
    // detach be tried anew.
    f_.detachingSinks.insert(sinkID);
    auto alive = alive_;
    auto detach = detachCall(sinkID);
    const std::optional<CorvaneError> failed = co_await detach;
    if (!*alive) {
        co_return;
    }
    if (failed) {
        log("session", "sink " + sinkID + " not detached: " + failed->description());
    }
    f_.detachingSinks.erase(sinkID);
}

Task<> AppSession::destroyChannel(std::string channelID) {
    if (!f_.daemon) {
        co_return;
    }
    auto alive = alive_;
    auto destroy = offWaiting([daemon = f_.daemon, channelID](std::stop_token stop) {
        v1::DestroyChannelRequest request;
        request.set_channel_id(channelID);
        return daemon->call(daemon->control(), &v1::Control::Stub::DestroyChannel, request, stop,
                            DaemonConnection::noDeadline);
    });
    std::optional<CorvaneError> failed;
    try {
        co_await destroy;
    } catch (...) {
        failed = CorvaneError::fromCurrentException();
    }
    // A channel the daemon no longer knows is already ended, which is the result wanted, so that
    // code is not logged.
    if (*alive && failed && failed->code() != "CHANNEL_NOT_FOUND") {
        log("session", "channel " + channelID + " not ended: " + failed->description());
    }
}

} // namespace corvane::app
