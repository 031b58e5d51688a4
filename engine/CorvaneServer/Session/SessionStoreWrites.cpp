// Parameter writes: one ParamWrite carried out on a capture, a channel or a system-audio sink.

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneServer/Session/ParamWriteChecks.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/DSP/Demodulators/DemodulatorFactory.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/GainElementNames.hpp"
#include "EngineCore/Sinks/CoreAudioSink.hpp"

namespace corvane::server {

using corvane::v1::ParamWrite;
using engine::EngineError;

// Turns whatever the write throws into a value, so a caller checks only the result: nullopt means
// the write went through. An EngineError comes back as it was thrown, and other exceptions become
// internal errors naming the target. A returned error does not prove that nothing changed, since
// writeSampleRate publishes the capture before it rethrows.
std::optional<EngineError> SessionStore::applyWrite(const ParamWrite& write, const ClientContext& by) {
    try {
        applyWriteOrThrow(write, by);
        return std::nullopt;
    } catch (const EngineError& error) {
        return error;
    } catch (const std::exception& error) {
        return EngineError::internalError(error.what(), write.target_id());
    } catch (...) {
        return EngineError::internalError("unknown failure", write.target_id());
    }
}

// Each listed parameter returns from its case, so the throw at the end is reached for an unset
// parameter or a case value the switch does not list. The five channel parameters share one writer
// because each of them ends in a complete ChannelConfig.
void SessionStore::applyWriteOrThrow(const ParamWrite& write, const ClientContext& by) {
    switch (write.param_case()) {
    case ParamWrite::kCenterHz:
        return writeCenter(write, by);
    case ParamWrite::kCaptureSampleRate:
        return writeSampleRate(write, by);
    case ParamWrite::kGain:
        return writeGain(write, by);
    case ParamWrite::kSinkVolume:
        return writeSinkVolume(write, by);
    case ParamWrite::kOffsetHz:
    case ParamWrite::kBandwidthHz:
    case ParamWrite::kMode:
    case ParamWrite::kSquelchDb:
    case ParamWrite::kSquelchAutoDb:
        return writeChannel(write, by);
    case ParamWrite::PARAM_NOT_SET:
        break;
    }
    throw EngineError::invalidArgument("param is required", write.target_id());
}

// A closing capture counts as gone: its engine is stopping and takes no further change.
SessionStore::WriteCapture SessionStore::captureTarget(const std::string& target) {
    // Text that does not parse as an identifier takes the same path as an unknown one and ends in
    // captureNotFound. Past that check the identifier is known to have parsed, so the dereferences
    // below are valid.
    const std::optional<engine::CaptureID> id = engine::CaptureID::fromString(target);
    std::lock_guard lock(mutex_);
    const CaptureEntry* entry = id ? findCapture(*id) : nullptr;
    if (entry == nullptr || entry->closing)
        throw EngineError::captureNotFound(target);
    if (swept_.contains(*id))
        throw EngineError::deviceSweeping(id->string());
    // The writers go on with this copy once the lock is released, so they can call the engine
    // without holding mutex_. The device stays empty when devices_ has no entry for it, and a
    // writer must test it before use.
    WriteCapture capture{*id, entry->engine, std::nullopt};
    if (auto device = devices_.find(entry->deviceID); device != devices_.end())
        capture.device = device->second;
    return capture;
}

void SessionStore::writeCenter(const ParamWrite& write, const ClientContext& by) {
    const std::string& target = write.target_id();
    const WriteCapture capture = captureTarget(target);
    const std::uint64_t hz = write.center_hz();
    // A capture whose device is not known has no range to check against, so it is refused as out
    // of range too.
    if (!capture.device || !capture.device->canTune(hz))
        throw EngineError::freqOutOfRange(hz, target);
    // The audio rates have to be read before the retune: reconcileAudioRates is handed them
    // afterwards as the state to compare with.
    const auto before = audioRates(capture.id);
    capture.engine->retune(hz);
    touchActivity(capture.id, by);
    emitCapture(capture.id, by);
    reconcileAudioRates(capture.id, before, by);
}

// A refused rate may still have disturbed the radio (streaming stopped and restarted, channels
// parked), so the capture is published and its rate-bound streams closed either way.
void SessionStore::writeSampleRate(const ParamWrite& write, const ClientContext& by) {
    const std::string& target = write.target_id();
    const WriteCapture capture = captureTarget(target);
    const std::uint64_t rate = write.capture_sample_rate();
    // An empty rate list accepts any rate. The lambda dereferences capture.device, so the
    // condition below must test the device first and call this second.
    const auto listed = [&] {
        const auto& rates = capture.device->sampleRates;
        return rates.empty() || std::find(rates.begin(), rates.end(), rate) != rates.end();
    };
    if (!capture.device || !listed())
        throw EngineError::rateUnsupported(rate, target);
    const auto before = audioRates(capture.id);
    // The failure is parked here so that the steps after the engine call run on both paths. It is
    // rethrown last, and applyWrite then hands it to the caller.
    std::exception_ptr failure;
    try {
        capture.engine->setSampleRate(rate);
    } catch (...) {
        failure = std::current_exception();
    }
    touchActivity(capture.id, by);
    emitCapture(capture.id, by);
    reconcileAudioRates(capture.id, before, by);
    tearDown(TeardownScope::captureRate(capture.id));
    if (failure)
        std::rethrow_exception(failure);
}

void SessionStore::writeGain(const ParamWrite& write, const ClientContext& by) {
    const std::string& target = write.target_id();
    const corvane::v1::GainWrite& gain = write.gain();
    const WriteCapture capture = captureTarget(target);
    // Checked ahead of the device and the element, so a NaN or infinite dB value is reported as an
    // invalid argument whatever element it names.
    if (gain.value_case() == corvane::v1::GainWrite::kDb && !std::isfinite(gain.db()))
        throw EngineError::invalidArgument("gain db must be finite", target);
    if (!capture.device)
        throw EngineError::gainElementUnknown(gain.element(), target);
    const auto& elements = capture.device->gainElements;
    // The resolved name, not the requested one, is used from here on. It is also the key in
    // manualGainDB, so a value stored by one write is found again by a later one that resolves to
    // the same element.
    const std::string name = engine::resolvedGainElement(gain.element(), elements);
    const std::optional<engine::GainElement> element = capture.device->gainElement(name);
    if (!element)
        throw engine::unknownGainElement(name, elements, target);

    engine::GainValue value;
    switch (gain.value_case()) {
    case corvane::v1::GainWrite::kAuto:
        if (gain.auto_()) {
            if (!element->supportsAuto)
                throw EngineError::gainElementUnknown(name, target);
            value = engine::GainValue::automatic();
        } else {
            // Switching auto off needs a number to go back to. The last dB value kept for this
            // element is passed on if there is one, along with the engine's current gains. After a
            // write that stored 20 dB and then auto on, auto off passes 20 as the manual value.
            // The snapshot is taken before locking, so the engine is not called under mutex_.
            const engine::CaptureSnapshot snapshot = capture.engine->snapshot();
            std::optional<double> manual;
            {
                std::lock_guard lock(mutex_);
                if (const CaptureEntry* entry = findCapture(capture.id)) {
                    if (auto found = entry->manualGainDB.find(name); found != entry->manualGainDB.end())
                        manual = found->second;
                }
            }
            value = engine::GainValue::db(ParamWriteChecks::restoredGainDB(*element, manual, snapshot.gains));
        }
        break;
    case corvane::v1::GainWrite::kDb:
        value = engine::GainValue::db(ParamWriteChecks::requestedGainDB(*element, gain.db()));
        break;
    case corvane::v1::GainWrite::VALUE_NOT_SET:
        throw EngineError::invalidArgument("gain value is required", target);
    }

    // The engine goes first: if it throws, no manual value is remembered and no event is sent. The
    // entry is looked up again afterwards because the lock was released in between and the capture
    // may have gone.
    capture.engine->setGain(name, value);
    if (const std::optional<double> dB = value.dB()) {
        std::lock_guard lock(mutex_);
        if (CaptureEntry* entry = findCapture(capture.id))
            entry->manualGainDB[name] = *dB;
    }
    touchActivity(capture.id, by);
    emitCapture(capture.id, by);
}

// One phase: setting a sink's volume is an atomic store that never waits, and keeping it with the
// stored message means no other write's volume can land between the two.
void SessionStore::writeSinkVolume(const ParamWrite& write, const ClientContext& by) {
    const std::string& target = write.target_id();
    const std::optional<engine::SinkID> id = engine::SinkID::fromString(target);
    std::lock_guard lock(mutex_);
    SinkEntry* entry = id ? findSink(*id) : nullptr;
    if (entry == nullptr || !entry->isSystemAudio)
        throw EngineError(EngineError::Code::sinkNotFound, "no such system-audio sink", target);
    const double volume = write.sink_volume();
    // The range check stands before both stores, so a refused volume leaves the sink and its
    // message as they were.
    ParamWriteChecks::checkVolume(volume, target);
    if (auto output = std::dynamic_pointer_cast<engine::CoreAudioSink>(entry->sink))
        output->setVolume(volume);
    entry->proto.mutable_system_audio()->set_volume(volume);

    // The event is tagged with the capture that owns the sink's channel. If the channel is no
    // longer found, the tag stays empty and the event is still sent.
    std::optional<engine::CaptureID> captureID;
    if (const ChannelEntry* channel = findChannel(entry->channelID))
        captureID = channel->captureID;
    corvane::v1::Event event;
    *event.mutable_sink() = entry->proto;
    eventLog_->emit(std::move(event), captureID, by);
}

void SessionStore::writeChannel(const ParamWrite& write, const ClientContext& by) {
    const std::string& target = write.target_id();
    const std::optional<engine::ChannelID> id = engine::ChannelID::fromString(target);
    std::shared_ptr<engine::ChannelEngine> channel;
    std::shared_ptr<engine::DefaultCaptureEngine> capture;
    engine::CaptureID captureID;
    {
        // The lock covers only the lookup. The shared pointers keep both engines alive for the
        // calls below, even if the channel is destroyed meanwhile. With no owning capture found,
        // the capture rate passed to the checks is 0.
        std::lock_guard lock(mutex_);
        const ChannelEntry* entry = id ? findChannel(*id) : nullptr;
        if (entry == nullptr || entry->closing)
            throw EngineError::channelNotFound(target);
        channel = entry->engine;
        captureID = entry->captureID;
        if (const CaptureEntry* owner = findCapture(captureID))
            capture = owner->engine;
    }

    const engine::ChannelConfig current = channel->config();
    const std::uint64_t captureRate = capture ? capture->snapshot().sampleRate : 0;
    const bool outOfCapture = channel->state() == engine::ChannelState::outOfCapture;
    const engine::ChannelConfig next =
        ParamWriteChecks::channelConfig(write, current, captureRate, outOfCapture, target);

    const std::uint32_t audioRateBefore = channel->audioRate();
    channel->update(next);

    const bool squelchWrite =
        write.param_case() == ParamWrite::kSquelchDb || write.param_case() == ParamWrite::kSquelchAutoDb;
    // Only the two squelch parameters touch this flag: an auto write sets it, a plain dB write
    // clears it, and an offset, bandwidth or mode write leaves it alone. It is set after update(),
    // so a refused change does not alter it.
    if (squelchWrite) {
        std::lock_guard lock(mutex_);
        if (ChannelEntry* entry = findChannel(*id))
            entry->squelchAuto = write.param_case() == ParamWrite::kSquelchAutoDb;
    }

    using engine::DemodulatorFactory::fullScaleDeviationHz;
    // A changed audio rate has its own handling. With the rate unchanged, a new mode or a
    // different full-scale deviation still closes the channel's rate-bound streams. A write that
    // alters none of the three, such as a plain squelch change, leaves the streams open.
    if (channel->audioRate() != audioRateBefore)
        audioRateChanged(*id, by);
    else if (next.mode != current.mode || fullScaleDeviationHz(current.mode, current.bandwidthHz) !=
                                              fullScaleDeviationHz(next.mode, next.bandwidthHz))
        tearDown(TeardownScope::channelAudioRate(*id));

    touchActivity(captureID, by);
    emitCapture(captureID, by);
    channelMessage(*id, &by);
}

} // namespace corvane::server
