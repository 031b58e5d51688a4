/*
 * Gives a borrowed run of samples a size in bytes and typed views of its memory. Both views take
 * their length from byteCount(), so its checks on sign and overflow guard them too.
 */
#include "EngineCore/SampleBuffer.hpp"

#include "EngineCore/Precondition.hpp"

namespace corvane::engine {

std::ptrdiff_t SampleBuffer::byteCount() const noexcept {
    precondition(count >= 0, "sample buffer count must not be negative");
    std::ptrdiff_t bytes = 0;
    precondition(!__builtin_mul_overflow(count, static_cast<std::ptrdiff_t>(bytesPerSample(format)), &bytes),
                 "sample buffer byte count overflows");
    return bytes;
}

std::span<float> SampleBuffer::floats() const noexcept {
    precondition(format == SampleFormat::cf32 || format == SampleFormat::f32,
                 "float view of a sample buffer needs format cf32 or f32");
    // Three cf32 samples are 24 bytes, hence 6 floats. A count of 0 gives an empty span whatever
    // base holds.
    const std::size_t n = static_cast<std::size_t>(byteCount()) / sizeof(float);
    return n == 0 ? std::span<float>() : std::span<float>(static_cast<float*>(base), n);
}

std::span<const std::byte> SampleBuffer::bytes() const noexcept {
    const std::size_t n = static_cast<std::size_t>(byteCount());
    return n == 0 ? std::span<const std::byte>()
                  : std::span<const std::byte>(static_cast<const std::byte*>(base), n);
}

} // namespace corvane::engine
