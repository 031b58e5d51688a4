#include "CorvaneServer/Bulk/AudioFrameSource.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <span>

#include "CorvaneServer/Bulk/PayloadEncoding.hpp"
#include "EngineCore/FloatRing.hpp"

namespace corvane::server {

namespace {

// samples x captureRate / audioRate, truncated: in integers, so that 441 samples at 44.1 kHz make
// exactly 24,000 samples at 2.4 MHz (a double ratio gives 23,999.999...).
std::uint64_t toCapture(std::int64_t samples, std::uint64_t captureRate, std::uint64_t audioRate) noexcept {
    if (samples <= 0)
        return 0;
    const auto n = static_cast<unsigned __int128>(samples) * captureRate / audioRate;
    return static_cast<std::uint64_t>(n);
}

} // namespace

// The writer publishes where the ring's audio ends as one consistent reading under a sequence
// count: the reader never mixes one block's end with another block's sample count.
struct AudioFrameSource::Shared {
    struct Position {
        std::uint64_t lastBlockEnd = 0; // capture index just past the last audio that entered the ring
        std::int64_t written = 0;       // audio samples that entered the ring
        std::int64_t dropped = 0;       // audio samples the ring dropped, as of that block
    };

    Shared(std::uint64_t captureRate, std::uint64_t audioRate, std::int64_t ringSamples)
        : ring(std::max<std::int64_t>(ringSamples, 1)), captureRate(captureRate), audioRate(audioRate) {}

    std::uint64_t toCapture(std::int64_t samples) const noexcept {
        return server::toCapture(samples, captureRate, audioRate);
    }

    // DSP thread; never waits.
    void write(const engine::SampleBuffer& block, const engine::SampleTime& at) noexcept {
        if (block.format != engine::SampleFormat::f32 || block.base == nullptr || block.count <= 0)
            return;
        const std::int64_t pushed = ring.push(block.floats());
        // No fences (ThreadSanitizer does not follow them): each value is stored with release, so
        // a reader that sees one also sees the odd count before it.
        const std::uint64_t count = version.load(std::memory_order_relaxed);
        version.store(count + 1, std::memory_order_relaxed);
        lastBlockEnd.store(at.sampleIndex + toCapture(pushed), std::memory_order_release);
        written.store(written.load(std::memory_order_relaxed) + pushed, std::memory_order_release);
        dropped.store(ring.dropped(), std::memory_order_release);
        version.store(count + 2, std::memory_order_release);
        poke.poke();
    }

    // Reader; retries a reading the writer changed meanwhile.
    Position position() const noexcept {
        for (;;) {
            const std::uint64_t before = version.load(std::memory_order_acquire);
            // Acquire loads: the second count is read after them.
            Position p{lastBlockEnd.load(std::memory_order_acquire), written.load(std::memory_order_acquire),
                       dropped.load(std::memory_order_acquire)};
            if ((before & 1) == 0 && version.load(std::memory_order_relaxed) == before)
                return p;
        }
    }

    engine::FloatRing ring;
    WakeStream poke;
    const std::uint64_t captureRate;
    const std::uint64_t audioRate;
    std::atomic<std::uint64_t> version{0};
    std::atomic<std::uint64_t> lastBlockEnd{0};
    std::atomic<std::int64_t> written{0};
    std::atomic<std::int64_t> dropped{0};
};

AudioFrameSource::AudioFrameSource(std::uint64_t captureRate, std::uint32_t audioRate, engine::AudioTap tap,
                                   std::int64_t ringSamples)
    : captureRate_(captureRate), audioRate_(std::max<std::uint32_t>(audioRate, 1)),
      shared_(std::make_shared<Shared>(captureRate_, audioRate_, ringSamples)),
      scratch_(std::make_unique<float[]>(static_cast<std::size_t>(maxFrameSamples))) {
    sink_ = std::make_shared<engine::CallbackSink>(
        [shared = shared_](const engine::SampleBuffer& block, const engine::SampleTime& at) {
            shared->write(block, at);
        },
        tap);
}

AudioFrameSource::~AudioFrameSource() = default;

WakeStream& AudioFrameSource::poke() noexcept {
    return shared_->poke;
}

bool AudioFrameSource::next(bool s16, Frame& into) {
    // Only audio the published position covers is taken, so the frame is placed by the same
    // reading that counted it (a block pushed but not yet published waits for the next frame).
    const Shared::Position at = shared_->position();
    const std::int64_t want = std::min(at.written - read_, maxFrameSamples);
    if (want <= 0)
        return false;
    const std::int64_t popped =
        shared_->ring.pop(std::span<float>(scratch_.get(), static_cast<std::size_t>(want)));
    if (popped <= 0)
        return false;
    const std::int64_t pending = std::max<std::int64_t>(at.written - read_ - popped, 0);
    const std::uint64_t back = shared_->toCapture(pending + popped);
    into.sampleStart = at.lastBlockEnd >= back ? at.lastBlockEnd - back : 0;
    read_ += popped;
    into.droppedSamples = shared_->toCapture(at.dropped - lastDropped_);
    lastDropped_ = at.dropped;
    into.sampleCount = shared_->toCapture(popped);
    const std::span<const float> samples(scratch_.get(), static_cast<std::size_t>(popped));
    into.payload.resize(samples.size() * (s16 ? sizeof(std::int16_t) : sizeof(float)));
    if (s16)
        PayloadEncoding::encodeS16(samples, into.payload);
    else
        PayloadEncoding::encodeF32(samples, into.payload);
    return true;
}

std::optional<AudioFrameSource::Frame> AudioFrameSource::next(bool s16) {
    Frame frame;
    if (!next(s16, frame))
        return std::nullopt;
    return frame;
}

} // namespace corvane::server
