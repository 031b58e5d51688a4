#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace corvane::engine {

// Zero-filled, 64-byte aligned storage for DSP work buffers, so that VOLK dispatches its aligned
// kernels. Allocated once when a DSP object is built; move-only.
template <typename T> class AlignedBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    static constexpr std::size_t alignment = 64;

    AlignedBuffer() = default;
    explicit AlignedBuffer(int64_t count);
    ~AlignedBuffer();
    AlignedBuffer(AlignedBuffer&& other) noexcept;
    AlignedBuffer& operator=(AlignedBuffer&& other) noexcept;
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    T* data() { return data_; }
    const T* data() const { return data_; }
    int64_t size() const { return size_; }
    T& operator[](int64_t i) { return data_[i]; }
    const T& operator[](int64_t i) const { return data_[i]; }
    // Sets every element to zero.
    void zero();

private:
    T* data_ = nullptr;
    int64_t size_ = 0;
};

extern template class AlignedBuffer<float>;

} // namespace corvane::engine
