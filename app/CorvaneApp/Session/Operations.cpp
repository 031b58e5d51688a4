#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Link/WriteCoalescer.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "Session/AppSession.hpp"

#include <algorithm>

namespace corvane::app {

namespace {

CorvaneError notDialled() {
    return CorvaneError(CorvaneError::unavailable, "The daemon is not dialled");
}

// The frequency itself when the radio tunes it, else the nearest end of its nearest range.
uint64_t intoRanges(uint64_t hz, const google::protobuf::RepeatedPtrField<v1::FrequencyRange>& ranges) {
    std::optional<uint64_t> best;
    uint64_t bestDistance = 0;
    for (const auto& r : ranges) {
        const uint64_t at = std::clamp(hz, r.min_hz(), std::max(r.min_hz(), r.max_hz()));
        const uint64_t distance = at > hz ? at - hz : hz - at;
        if (!best || distance < bestDistance) {
            best = at;
            bestDistance = distance;
        }
    }
    return best.value_or(hz);
}

bool inSpan(const v1::Capture& capture, uint64_t hz) {
    const uint64_t half = capture.sample_rate() / 2;
    const uint64_t low = capture.center_hz() > half ? capture.center_hz() - half : 0;
    return low <= hz && hz - low <= capture.sample_rate();
}

uint64_t nearestInCapture(const v1::Capture& capture, uint64_t hz, uint32_t bandwidthHz) {
    // The channel's own width stays inside the capture too; a capture narrower than the channel
    // keeps it at the centre.
    const uint64_t half = capture.sample_rate() / 2;
    const uint64_t room = half > bandwidthHz / 2 ? half - bandwidthHz / 2 : 0;
    const uint64_t centre = capture.center_hz();
    const uint64_t low = centre > room ? centre - room : 0;
    return std::clamp(hz, low, centre + room);
}

} // namespace

void AppSession::spawn(Task<> task) {
    std::erase_if(background_, [](const Task<>& t) { return t.done(); });
    if (!task.done()) {
        background_.push_back(std::move(task));
    }
}

std::string AppSession::selfClientID() const {
    return f_.daemon ? f_.daemon->identity().id : std::string();
}

bool AppSession::hasRadio() const {
    return std::any_of(f_.state.devices.begin(), f_.state.devices.end(),
                       [](const v1::DeviceDescriptor& d) { return d.state() != v1::DISCONNECTED; });
}

void AppSession::setView(std::optional<uint64_t> spanHz, std::optional<uint64_t> centreHz) {
    store(Field::viewSpanHz, f_.viewSpanHz, spanHz);
    store(Field::viewCentreHz, f_.viewCentreHz, centreHz);
}

Task<v1::Channel> AppSession::ensureChannel(v1::Capture in, int64_t offsetHz, v1::DemodMode mode,
                                            uint32_t bandwidthHz) {
    if (!f_.daemon || !f_.writes) {
        throw notDialled();
    }
    if (auto held = channel(); held && held->capture_id() == in.capture_id()) {
        const std::string& id = held->channel_id();
        if (held->offset_hz() != offsetHz) {
            f_.writes->offsetHz(offsetHz, id);
        }
        if (held->mode() != mode) {
            f_.writes->mode(mode, id);
        }
        if (held->bandwidth_hz() != bandwidthHz) {
            f_.writes->bandwidthHz(bandwidthHz, id);
        }
        held->set_offset_hz(offsetHz);
        held->set_mode(mode);
        held->set_bandwidth_hz(bandwidthHz);
        co_return *held;
    }
    v1::CreateChannelRequest request;
    request.set_capture_id(in.capture_id());
    request.set_offset_hz(offsetHz);
    request.set_mode(mode);
    request.set_bandwidth_hz(bandwidthHz);
    auto alive = alive_;
    auto create = offThread([daemon = f_.daemon, request](std::stop_token stop) {
        return daemon->call(daemon->control(), &v1::Control::Stub::CreateChannel, request, stop);
    });
    v1::Channel made = co_await create;
    if (*alive) {
        HeldObject<v1::Channel> next = f_.heldChannel;
        next.made(made, made.channel_id(), services_.now());
        store(Field::heldChannel, f_.heldChannel, std::move(next));
    }
    co_return made;
}

Task<v1::Sink> AppSession::ensureSink(v1::Channel on) {
    if (!f_.daemon) {
        throw notDialled();
    }
    if (auto s = sink(); s && s->channel_id() == on.channel_id()) {
        co_return *s;
    }
    v1::AttachSinkRequest request;
    request.set_channel_id(on.channel_id());
    request.mutable_sink()->mutable_system_audio();
    auto attach = attachOwnSink(std::move(request));
    v1::Sink attached = co_await attach;
    co_return attached;
}

Task<v1::Sink> AppSession::attachOwnSink(v1::AttachSinkRequest request) {
    f_.attachingSink = true;
    auto alive = alive_;
    auto attach = offThread([daemon = f_.daemon, request = std::move(request)](std::stop_token stop) {
        return daemon->call(daemon->control(), &v1::Control::Stub::AttachSink, request, stop);
    });
    std::optional<v1::Sink> attached;
    std::exception_ptr failed;
    try {
        attached = co_await attach;
    } catch (...) {
        failed = std::current_exception();
    }
    if (*alive) {
        f_.attachingSink = false;
        if (attached) {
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
    auto detach = offThread([daemon = f_.daemon, sinkID = std::move(sinkID)](std::stop_token stop) {
        v1::DetachSinkRequest request;
        request.set_sink_id(sinkID);
        (void)daemon->call(daemon->control(), &v1::Control::Stub::DetachSink, request, stop);
    });
    std::optional<CorvaneError> failed;
    try {
        co_await detach;
    } catch (...) {
        failed = CorvaneError::fromCurrentException();
    }
    co_return failed;
}

Task<> AppSession::detachSink(std::string sinkID) {
    if (!f_.daemon) {
        co_return;
    }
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
    auto destroy = offThread([daemon = f_.daemon, channelID](std::stop_token stop) {
        v1::DestroyChannelRequest request;
        request.set_channel_id(channelID);
        return daemon->call(daemon->control(), &v1::Control::Stub::DestroyChannel, request, stop);
    });
    std::optional<CorvaneError> failed;
    try {
        co_await destroy;
    } catch (...) {
        failed = CorvaneError::fromCurrentException();
    }
    if (*alive && failed && failed->code() != "CHANNEL_NOT_FOUND") {
        log("session", "channel " + channelID + " not ended: " + failed->description());
    }
}

Task<> AppSession::listenAt(uint64_t hz, uint64_t centreHz, v1::DemodMode mode, uint32_t bandwidthHz) {
    if (!f_.daemon || !f_.writes) {
        throw notDialled();
    }
    auto alive = alive_;
    std::optional<v1::Capture> cap = capture();
    if (!cap) {
        const v1::DeviceDescriptor* radio = nullptr;
        for (const auto& d : f_.state.devices) {
            if (d.state() != v1::DISCONNECTED) {
                radio = &d;
                break;
            }
        }
        if (radio == nullptr) {
            throw CorvaneError("NO_RADIO", "No radio is connected");
        }
        v1::CreateCaptureRequest request;
        request.set_device_id(radio->device_id());
        request.set_center_hz(intoRanges(centreHz, radio->tuning_ranges()));
        request.set_sample_rate(preferredSampleRate(*radio));
        const std::vector<v1::GainWrite> gains = preferredGains(*radio);
        auto create = offThread([daemon = f_.daemon, request](std::stop_token stop) {
            return daemon->call(daemon->control(), &v1::Control::Stub::CreateCapture, request, stop);
        });
        v1::Capture made = co_await create;
        if (!*alive) {
            co_return;
        }
        HeldObject<v1::Capture> next = f_.heldCapture;
        next.made(made, made.capture_id(), services_.now());
        store(Field::heldCapture, f_.heldCapture, std::move(next));
        for (const auto& g : gains) {
            f_.writes->gain(g, made.capture_id());
        }
        cap = made;
    } else if (!inSpan(*cap, hz)) {
        const v1::DeviceDescriptor radio = f_.state.device(cap->device_id()).value_or(v1::DeviceDescriptor());
        cap->set_center_hz(intoRanges(centreHz, radio.tuning_ranges()));
        f_.writes->centerHz(cap->center_hz(), cap->capture_id());
    }
    // A radio that cannot tune as far as the band (a file radio tunes only its own centre) still
    // opens it: the channel goes to the nearest frequency the capture holds, not outside it.
    const uint64_t at = nearestInCapture(*cap, hz, bandwidthHz);
    const int64_t offset = static_cast<int64_t>(at) - static_cast<int64_t>(cap->center_hz());
    auto place = ensureChannel(*cap, offset, mode, bandwidthHz);
    v1::Channel own = co_await place;
    if (!*alive || f_.muted || f_.partPlayback.playbackID) {
        co_return;
    }
    auto attach = ensureSink(own);
    co_await attach;
}

Task<> AppSession::tuneCreating(uint64_t hz) {
    const v1::DemodMode mode = Bands::defaultMode(hz, f_.bands);
    const Band* b = Bands::band(hz, f_.bands);
    const uint32_t width = b && b->bandwidthHz != 0 ? b->bandwidthHz : DemodMode::defaultBandwidthHz(mode);
    auto alive = alive_;
    auto listen = failureOf(listenAt(hz, hz, mode, width));
    const std::optional<CorvaneError> failed = co_await listen;
    if (*alive && failed) {
        setLastError(failed);
    }
}

Task<> AppSession::select(Band band, std::optional<uint64_t> at) {
    services_.preferences->setText(AppPreferences::lastBand, band.id());
    store(Field::selectedBandID, f_.selectedBandID, std::optional(band.id()));
    const uint64_t hz = at.value_or(band.centerHz());
    const v1::DemodMode mode = band.modeAt(hz);
    const uint32_t width = band.bandwidthHz != 0 ? band.bandwidthHz : DemodMode::defaultBandwidthHz(mode);
    auto alive = alive_;
    auto listen = failureOf(listenAt(hz, band.centerHz(), mode, width));
    const std::optional<CorvaneError> failed = co_await listen;
    if (*alive && failed) {
        setLastError(failed);
    }
}

} // namespace corvane::app
