/*
 * Owns a zeroed block from VOLK's allocator, which has to go back through volk_free. Moves hand
 * the pointer over and leave the source empty, so each block is freed once.
 */
#include "EngineCore/DSP/Kernels/AlignedBuffer.hpp"

#include "EngineCore/Precondition.hpp"

#include <cstring>
#include <utility>
#include <volk/volk.h>

namespace corvane::engine {

template <typename T> AlignedBuffer<T>::AlignedBuffer(int64_t count) : size_(count) {
    precondition(count >= 0, "AlignedBuffer: negative size");
    // A count of 0 still allocates 64 bytes, so data() is not null, unlike in a
    // default-constructed buffer.
    const std::size_t bytes = count > 0 ? static_cast<std::size_t>(count) * sizeof(T) : alignment;
    data_ = static_cast<T*>(volk_malloc(bytes, alignment));
    precondition(data_ != nullptr, "AlignedBuffer: out of memory");
    std::memset(static_cast<void*>(data_), 0, bytes);
}

template <typename T> AlignedBuffer<T>::~AlignedBuffer() {
    if (data_ != nullptr) {
        volk_free(data_);
    }
}

template <typename T>
AlignedBuffer<T>::AlignedBuffer(AlignedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

template <typename T> AlignedBuffer<T>& AlignedBuffer<T>::operator=(AlignedBuffer&& other) noexcept {
    // Without this test a self-move would free the storage it is about to keep.
    if (this != &other) {
        if (data_ != nullptr) {
            volk_free(data_);
        }
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

template <typename T> void AlignedBuffer<T>::zero() {
    if (size_ > 0) {
        std::memset(static_cast<void*>(data_), 0, static_cast<std::size_t>(size_) * sizeof(T));
    }
}

// Matches the extern template in the header; another element type needs both lines to link.
template class AlignedBuffer<float>;

} // namespace corvane::engine
