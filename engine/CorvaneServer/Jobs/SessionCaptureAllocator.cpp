#include "CorvaneServer/Jobs/SessionCaptureAllocator.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "CorvaneServer/Jobs/SessionChannelLease.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/Capture/DefaultCaptureEngine.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/WallClock.hpp"

namespace corvane::server {

using engine::AllocationResult;

namespace {

template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };

} // namespace

std::shared_ptr<SessionCaptureAllocator>
SessionCaptureAllocator::create(std::shared_ptr<SessionStore> store) {
    return std::make_shared<SessionCaptureAllocator>(Passkey(), std::move(store));
}

SessionCaptureAllocator::SessionCaptureAllocator(Passkey, std::shared_ptr<SessionStore> store)
    : store_(std::move(store)), log_(engine::logger("corvane.jobs.allocator")) {}

AllocationResult SessionCaptureAllocator::allocate(const engine::AllocationRequest& request,
                                                   const engine::JobID& job) {
    return std::visit(
        Overloaded{
            [&](const engine::ChannelRequest& r) {
                return allocateChannel(r.frequencyHz, r.bandwidthHz, r.mode, r.deviceID, r.takeOver, job);
            },
            [&](const engine::CaptureIQRequest& r) {
                return allocateCaptureIQ(r.frequencyHz, r.sampleRateHz, r.deviceID, r.takeOver, job);
            },
            [&](const engine::ExclusiveCaptureRequest& r) {
                return allocateCapture(r.rangeHz, r.deviceID, r.takeOver, r.gains, job);
            },
        },
        request);
}

bool SessionCaptureAllocator::isLeased(const engine::CaptureID& id) const {
    std::lock_guard lock(mutex_);
    return leased_.contains(id);
}

bool SessionCaptureAllocator::lease(const engine::CaptureID& id) {
    std::lock_guard lock(mutex_);
    return leased_.insert(id).second;
}

void SessionCaptureAllocator::unlease(const engine::CaptureID& id) {
    std::lock_guard lock(mutex_);
    leased_.erase(id);
}

bool SessionCaptureAllocator::takeMade(const engine::CaptureID& id) {
    std::lock_guard lock(mutex_);
    return made_.erase(id) > 0;
}

std::vector<std::pair<const corvane::v1::DeviceDescriptor*, engine::DeviceID>>
SessionCaptureAllocator::freeRadios(const corvane::v1::GetStateResponse& state,
                                    const std::optional<engine::DeviceID>& deviceID) {
    std::vector<std::pair<const corvane::v1::DeviceDescriptor*, engine::DeviceID>> out;
    for (const auto& device : state.devices()) {
        if (device.state() == corvane::v1::DISCONNECTED)
            continue;
        if (deviceID && device.device_id() != deviceID->string())
            continue;
        const bool hasCapture =
            std::any_of(state.captures().begin(), state.captures().end(),
                        [&](const auto& c) { return c.device_id() == device.device_id(); });
        if (hasCapture)
            continue;
        if (const auto radio = engine::DeviceID::fromString(device.device_id()))
            out.emplace_back(&device, *radio);
    }
    return out;
}

const corvane::v1::DeviceDescriptor*
SessionCaptureAllocator::radioOf(const corvane::v1::GetStateResponse& state, const std::string& deviceID) {
    const auto found = std::find_if(state.devices().begin(), state.devices().end(),
                                    [&](const auto& d) { return d.device_id() == deviceID; });
    return found == state.devices().end() ? nullptr : &*found;
}

std::optional<engine::CaptureID>
SessionCaptureAllocator::lendable(const corvane::v1::Capture& capture,
                                  const std::optional<engine::DeviceID>& deviceID) const {
    if (deviceID && capture.device_id() != deviceID->string())
        return std::nullopt;
    // A centre beyond every radio would overflow the offset arithmetic.
    if (capture.center_hz() > maxFrequencyHz)
        return std::nullopt;
    const auto id = engine::CaptureID::fromString(capture.capture_id());
    if (!id || isLeased(*id))
        return std::nullopt;
    return id;
}

std::optional<SessionCaptureAllocator::Movable> SessionCaptureAllocator::movable(
    const corvane::v1::Capture& capture, const corvane::v1::GetStateResponse& state,
    const std::optional<engine::DeviceID>& deviceID, bool takeOver, std::string& reason) const {
    const auto id = lendable(capture, deviceID);
    if (!id)
        return std::nullopt;
    if (!takeOver) {
        if (auto sentence = inUse(capture, state)) {
            reason = *sentence;
            return std::nullopt;
        }
    }
    const corvane::v1::DeviceDescriptor* device = radioOf(state, capture.device_id());
    if (device == nullptr)
        return std::nullopt;
    return Movable{*id, device};
}

std::shared_ptr<engine::DefaultCaptureEngine>
SessionCaptureAllocator::moveTo(const engine::CaptureID& id, std::uint64_t centre, std::string& reason) {
    auto engine = store_->captureEngine(id);
    if (!engine)
        return nullptr;
    try {
        engine->retune(centre);
    } catch (const std::exception& error) {
        reason = messageOf(error);
        return nullptr;
    }
    store_->publishCapture(id);
    return engine;
}

// ---- The rules ----

ClientContext SessionCaptureAllocator::jobIdentity(const engine::JobID& job) {
    return ClientContext{job.string(), "job", job.string()};
}

std::string SessionCaptureAllocator::messageOf(const std::exception& error) {
    if (const auto* engineError = dynamic_cast<const engine::EngineError*>(&error))
        return engineError->message();
    return error.what();
}

std::string SessionCaptureAllocator::mhz(std::uint64_t hz) {
    return fmt::format("{:.3f} MHz", static_cast<double>(hz) / 1'000'000.0);
}

std::optional<std::uint64_t>
SessionCaptureAllocator::nearestCentre(std::uint64_t wanted, const corvane::v1::DeviceDescriptor& device) {
    std::optional<std::uint64_t> best;
    std::uint64_t bestDistance = 0;
    for (const auto& range : device.tuning_ranges()) {
        const std::uint64_t hi = std::max(range.min_hz(), range.max_hz());
        const std::uint64_t candidate = std::min(std::max(wanted, range.min_hz()), hi);
        const std::uint64_t distance = candidate > wanted ? candidate - wanted : wanted - candidate;
        if (!best || distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

bool SessionCaptureAllocator::covers(std::uint32_t bw, std::uint64_t f, std::uint64_t c, std::uint64_t r) {
    const double distance = std::fabs(static_cast<double>(f) - static_cast<double>(c));
    return static_cast<double>(bw) / 2.0 + distance <= static_cast<double>(r) * 0.5;
}

std::string SessionCaptureAllocator::who(const corvane::v1::ClientInfo& client) {
    const std::string& kind = client.kind();
    if (kind == "cli")
        return "a terminal";
    if (kind == "app")
        return "the app";
    if (kind == "mcp")
        return "an agent";
    if (kind == "job")
        return "another job";
    return client.label().empty() ? "another client" : client.label();
}

std::optional<std::string> SessionCaptureAllocator::inUse(const corvane::v1::Capture& capture,
                                                          const corvane::v1::GetStateResponse& state) {
    for (const auto& channel : state.channels()) {
        if (channel.capture_id() != capture.capture_id())
            continue;
        // Both stay below the frequency bound, so the sum cannot overflow.
        const std::int64_t centre = static_cast<std::int64_t>(std::min(capture.center_hz(), maxFrequencyHz));
        const std::int64_t sum =
            centre + std::clamp<std::int64_t>(channel.offset_hz(), -static_cast<std::int64_t>(maxFrequencyHz),
                                              static_cast<std::int64_t>(maxFrequencyHz));
        const std::uint64_t listened = sum > 0 ? static_cast<std::uint64_t>(sum) : capture.center_hz();
        return who(channel.owner()) + " is listening on " + mhz(listened);
    }
    if (capture.has_activity() && capture.activity().live_audio_sinks() != 0)
        return std::string("audio is playing from this radio");
    if (capture.has_activity()) {
        const std::int64_t written = capture.activity().last_interactive_write_ns();
        const std::int64_t now = engine::WallClock::realNowNs();
        if (written > 0 && written < now && now - written <= 59'999'999'999LL)
            return "somebody was tuning this radio " + std::to_string((now - written) / 1'000'000'000LL) +
                   " s ago";
    }
    return std::nullopt;
}

std::uint64_t SessionCaptureAllocator::defaultRate(const corvane::v1::DeviceDescriptor& device) {
    const auto& rates = device.sample_rates();
    if (device.driver() == "file")
        return rates.empty() ? 2'400'000 : rates[0];
    if (rates.empty() || std::find(rates.begin(), rates.end(), 2'400'000ULL) != rates.end())
        return 2'400'000;
    return *std::max_element(rates.begin(), rates.end());
}

std::uint64_t SessionCaptureAllocator::startCentre(const engine::FrequencyRange& range,
                                                   const corvane::v1::DeviceDescriptor& device) {
    const std::uint64_t middle = range.minHz + (range.maxHz - range.minHz) / 2;
    return nearestCentre(middle, device).value_or(middle);
}

std::optional<std::uint64_t> SessionCaptureAllocator::iqCentre(std::uint64_t frequencyHz,
                                                               const corvane::v1::DeviceDescriptor& device,
                                                               std::uint64_t rate) {
    const std::optional<std::uint64_t> centre = nearestCentre(frequencyHz, device);
    if (!centre)
        return std::nullopt;
    const std::uint64_t half = rate / 2;
    const std::uint64_t distance = *centre > frequencyHz ? *centre - frequencyHz : frequencyHz - *centre;
    if (distance > half)
        return std::nullopt;
    return centre;
}

// ---- Opening a channel ----

std::shared_ptr<engine::ChannelLease>
SessionCaptureAllocator::open(const engine::CaptureID& captureID, std::int64_t offsetHz,
                              std::uint32_t bandwidthHz, engine::DemodMode mode, std::uint64_t frequencyHz,
                              const ClientContext& owner, bool createdCapture,
                              std::optional<std::uint64_t> restoreCenterHz) {
    corvane::v1::Channel channel;
    try {
        const std::uint32_t bw = bandwidthHz != 0 ? bandwidthHz : engine::defaultBandwidthHz(mode);
        const auto capture = store_->captureEngine(captureID);
        if (!capture)
            throw engine::EngineError::captureNotFound(captureID.string());
        const double rate = static_cast<double>(capture->snapshot().sampleRate);
        if (static_cast<double>(bw) / 2.0 + std::fabs(static_cast<double>(offsetHz)) > rate * 0.5)
            throw engine::EngineError::offsetOutOfCapture(offsetHz, captureID.string());
        engine::ChannelConfig config;
        config.offsetHz = offsetHz;
        config.bandwidthHz = bw;
        config.mode = mode;
        config.persistent = true;
        if (frequencyHz != 0)
            config.requiredHz = frequencyHz;
        config.subAudibleDetect = mode == engine::DemodMode::nfm;
        // The store refuses a missing, closing or swept capture, registers the channel under
        // `owner` and announces the capture and the channel.
        channel = store_->createChannel(captureID, config, owner);
    } catch (const std::exception& error) {
        log_->debug("decode job could not open a channel on {}: {}", captureID.string(), error.what());
        return nullptr;
    }
    const auto channelID = engine::ChannelID::fromString(channel.channel_id());
    if (!channelID)
        return nullptr;
    auto engine = store_->channelEngine(*channelID);
    if (!engine)
        return nullptr;
    if (createdCapture) {
        std::lock_guard lock(mutex_);
        made_.insert(captureID);
    }
    SessionChannelLease::Grant grant{
        *channelID, captureID, std::move(engine), store_, createdCapture, restoreCenterHz, owner, {}};
    grant.takeMadeCapture = [weak = weak_from_this(), captureID, createdCapture] {
        if (auto allocator = weak.lock())
            return allocator->takeMade(captureID);
        return createdCapture;
    };
    return std::make_shared<SessionChannelLease>(std::move(grant));
}

} // namespace corvane::server
