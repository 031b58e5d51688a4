#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "EngineCore/SampleBuffer.hpp"
#include "EngineCore/SampleFormat.hpp"

namespace corvane::engine {

// Owned, zero-filled sample memory behind the pipeline's long-lived buffers (ring slots, channel
// buffers, radios' receive buffers). 64-byte aligned for VOLK's aligned kernels. Shared by reference
// (hold it in a shared_ptr); made when a ring, channel or radio is set up, never per block.
class SampleStorage {
public:
    // capacity in samples (>= 0); allocates at least one byte.
    SampleStorage(std::ptrdiff_t capacity, SampleFormat format);
    ~SampleStorage();
    SampleStorage(const SampleStorage&) = delete;
    SampleStorage& operator=(const SampleStorage&) = delete;

    static std::shared_ptr<SampleStorage> make(std::ptrdiff_t capacity, SampleFormat format);

    std::ptrdiff_t capacity() const noexcept { return capacity_; }
    SampleFormat format() const noexcept { return format_; }
    void* base() const noexcept { return base_; }

    // The first `count` samples, or all of them without a count; a count above the capacity stops
    // the process.
    SampleBuffer view(std::optional<std::ptrdiff_t> count = std::nullopt) const noexcept;

    static constexpr std::size_t alignment = 64;

private:
    std::ptrdiff_t capacity_;
    SampleFormat format_;
    void* base_;
};

} // namespace corvane::engine
