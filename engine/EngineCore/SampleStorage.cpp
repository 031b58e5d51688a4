/*
 * Allocates one zeroed, aligned block for a fixed number of samples, lends out views of its front
 * part and frees it with the object. A view holds the bare pointer, so the storage must outlive
 * it.
 */
#include "EngineCore/SampleStorage.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

#include "EngineCore/Precondition.hpp"

namespace corvane::engine {

SampleStorage::SampleStorage(std::ptrdiff_t capacity, SampleFormat format)
    : capacity_(capacity), format_(format) {
    precondition(capacity >= 0, "sample storage capacity must not be negative");
    std::size_t bytes = 0;
    // The sign check comes first because this cast would turn a negative capacity into a huge one.
    precondition(!__builtin_mul_overflow(static_cast<std::size_t>(capacity),
                                         static_cast<std::size_t>(bytesPerSample(format)), &bytes),
                 "sample storage size overflows");
    // A capacity of 0 still gets a block, so base() is not null.
    if (bytes == 0)
        bytes = 1;
    // aligned_alloc wants a whole number of alignments.
    const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    // 100 cs16 samples need 400 bytes, rounded up to 448, seven alignments.
    base_ = std::aligned_alloc(alignment, rounded);
    if (base_ == nullptr)
        throw std::bad_alloc();
    std::memset(base_, 0, rounded);
}

SampleStorage::~SampleStorage() {
    std::free(base_);
}

std::shared_ptr<SampleStorage> SampleStorage::make(std::ptrdiff_t capacity, SampleFormat format) {
    return std::make_shared<SampleStorage>(capacity, format);
}

SampleBuffer SampleStorage::view(std::optional<std::ptrdiff_t> count) const noexcept {
    const std::ptrdiff_t n = count.value_or(capacity_);
    precondition(n >= 0 && n <= capacity_, "sample storage view is larger than its capacity");
    return SampleBuffer{base_, n, format_};
}

} // namespace corvane::engine
