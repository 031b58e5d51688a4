#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "CorvaneServer/Bulk/AudioFrameSource.hpp"
#include "CorvaneServer/Bulk/FFTFrameSink.hpp"
#include "CorvaneServer/Bulk/FrameRing.hpp"
#include "CorvaneServer/Bulk/IQFrameTap.hpp"
#include "CorvaneServer/Bulk/PersistenceFrameSink.hpp"
#include "CorvaneServer/Bulk/WakeStream.hpp"
#include "EngineCore/Capture/CaptureEngine.hpp"
#include "EngineCore/Channels/ChannelEngine.hpp"
#include "EngineCore/DSP/Spectrum/AudioSpectrumSink.hpp"
#include "EngineCore/Identifiers.hpp"
#include "EngineCore/SpectrumSubscription.hpp"
#include "corvane/v1/bulk.pb.h"

namespace corvane::server {

// One bulk stream as the registry and the pump of its current reader share it.
class BulkSubscription {
public:
    // The producer of a stream and what it is attached to; detached and stopped on close.
    struct FFTSource { // a capture's spectrum rows
        std::shared_ptr<FrameRing> ring;
        engine::SpectrumSubscription subscription;
        std::shared_ptr<engine::CaptureEngine> capture; // whose ladder holds the subscription
        std::shared_ptr<FFTFrameSink> sink;
    };
    struct AudioSource {
        std::shared_ptr<AudioFrameSource> source;
        std::shared_ptr<engine::ChannelEngine> channel;
    };
    struct IQSource { // a capture's raw IQ, also when subscribed through a channel
        std::shared_ptr<FrameRing> ring;
        std::shared_ptr<IQFrameTap> tap;
        std::shared_ptr<engine::CaptureEngine> capture;
    };
    struct PersistenceSource {
        std::shared_ptr<FrameRing> ring;
        engine::SpectrumSubscription subscription;
        std::shared_ptr<engine::CaptureEngine> capture;
        std::shared_ptr<PersistenceFrameSink> sink;
    };
    struct AudioSpectrumSource { // a channel's FFT stream: the spectrum of its audio
        std::shared_ptr<FrameRing> ring;
        std::shared_ptr<engine::AudioSpectrumSink> sink;
        std::shared_ptr<engine::ChannelEngine> channel;
    };
    using Source = std::variant<FFTSource, AudioSource, IQSource, PersistenceSource, AudioSpectrumSource>;

    BulkSubscription(engine::StreamID id, corvane::v1::StreamDescriptor descriptor,
                     engine::CaptureID captureID, std::optional<engine::ChannelID> channelID, Source source);
    BulkSubscription(const BulkSubscription&) = delete;
    BulkSubscription& operator=(const BulkSubscription&) = delete;

    const engine::StreamID& id() const noexcept { return id_; }
    const corvane::v1::StreamDescriptor& descriptor() const noexcept { return descriptor_; }
    const engine::CaptureID& captureID() const noexcept { return captureID_; }
    const std::optional<engine::ChannelID>& channelID() const noexcept { return channelID_; }
    const Source& source() const noexcept { return source_; }
    // audio and audioSpectrum: the streams that end when a rate changes.
    bool isChannelOutput() const noexcept;

    // The source's wake-up stream: the ring's, or the audio source's.
    WakeStream& wake() noexcept;

    // Any thread: marks the current reader cancelled and wakes its pump.
    void cancelReader() noexcept;

    // reading: set with a compare-and-swap by the one reader, cleared when it leaves.
    bool tryBeginReading() noexcept;
    void clearReading() noexcept;
    bool isReading() const noexcept { return reading_.load(std::memory_order_acquire); }
    void clearReaderCancelled() noexcept { readerCancelled_.store(false, std::memory_order_release); }
    bool readerCancelled() const noexcept { return readerCancelled_.load(std::memory_order_acquire); }
    void markClosed() noexcept { closed_.store(true, std::memory_order_release); }
    bool closed() const noexcept { return closed_.load(std::memory_order_acquire); }

    // Where the previous reader stopped, so that the next one marks losses and numbers audio frames
    // on from there. Touched only by the stream's one reader; readers hand over through the registry.
    struct ReaderPosition {
        std::uint64_t lastEnd = 0;     // capture sample after the last delivered frame
        std::uint64_t audioFrames = 0; // audio frames delivered so far
    };
    ReaderPosition& position() noexcept { return position_; }

private:
    const engine::StreamID id_;
    const corvane::v1::StreamDescriptor descriptor_;
    const engine::CaptureID captureID_;
    const std::optional<engine::ChannelID> channelID_;
    const Source source_;
    std::atomic<bool> reading_{false};
    std::atomic<bool> closed_{false};
    std::atomic<bool> readerCancelled_{false};
    ReaderPosition position_;
};

} // namespace corvane::server
