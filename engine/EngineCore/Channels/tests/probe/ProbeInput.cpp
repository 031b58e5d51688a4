#include "ProbeInput.hpp"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace corvane::engine::probe {

ProbeInput::ProbeInput(const std::string& path, std::int64_t bytesPerSample, bool loop)
    : loop_(loop), bytesPerSample_(bytesPerSample), path_(path) {
    if (path == "-") {
        if (loop)
            throw std::invalid_argument("standard input cannot loop; give a file");
        file_ = stdin;
        return;
    }
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr)
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    owned_ = true;
    // A regular file is mapped whole; a FIFO or a device is read as it comes.
    struct stat info {};
    if (fstat(fileno(file_), &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= bytesPerSample_) {
        void* map = mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fileno(file_), 0);
        if (map != MAP_FAILED) {
            // Read ahead far, pages behind may go early: the file plays from start to end.
            madvise(map, static_cast<std::size_t>(info.st_size), MADV_SEQUENTIAL);
            map_ = static_cast<const std::uint8_t*>(map);
            mapSamples_ = info.st_size / bytesPerSample_;
        }
    }
}

ProbeInput::~ProbeInput() {
    if (map_ != nullptr)
        munmap(const_cast<std::uint8_t*>(map_), static_cast<std::size_t>(mapSamples_ * bytesPerSample_));
    if (owned_)
        std::fclose(file_);
}

std::int64_t ProbeInput::readOnce(std::uint8_t* out, std::int64_t maxSamples) {
    const auto wanted = static_cast<std::size_t>(maxSamples * bytesPerSample_);
    std::size_t got = 0;
    while (got < wanted) {
        const std::size_t n = std::fread(out + got, 1, wanted - got, file_);
        if (n == 0) {
            if (std::ferror(file_))
                throw std::runtime_error("cannot read " + path_ + ": " + std::strerror(errno));
            break;
        }
        got += n;
    }
    return static_cast<std::int64_t>(got) / bytesPerSample_;
}

std::int64_t ProbeInput::mappedOnce(const void*& data, std::int64_t maxSamples) {
    const std::int64_t n = std::min(maxSamples, mapSamples_ - mapPosition_);
    data = map_ + mapPosition_ * bytesPerSample_;
    mapPosition_ += n;
    return n;
}

std::int64_t ProbeInput::next(const void*& data, std::int64_t maxSamples) {
    if (map_ != nullptr) {
        const std::int64_t n = mappedOnce(data, maxSamples);
        if (n > 0 || !loop_)
            return n;
        mapPosition_ = 0; // at the end of a looping file: once from its start
        return mappedOnce(data, maxSamples);
    }
    std::vector<std::uint8_t>& buffer = buffers_[nextBuffer_];
    nextBuffer_ ^= 1;
    buffer.resize(static_cast<std::size_t>(maxSamples * bytesPerSample_));
    data = buffer.data();
    return read(buffer.data(), maxSamples);
}

std::int64_t ProbeInput::read(void* out, std::int64_t maxSamples) {
    auto* bytes = static_cast<std::uint8_t*>(out);
    if (map_ != nullptr) {
        const void* data = nullptr;
        const std::int64_t n = next(data, maxSamples);
        std::memcpy(bytes, data, static_cast<std::size_t>(n * bytesPerSample_));
        return n;
    }
    const std::int64_t n = readOnce(bytes, maxSamples);
    if (n > 0 || !loop_)
        return n;
    // At the end of a looping file: once from its start; an empty file stays at its end.
    if (std::fseek(file_, 0, SEEK_SET) != 0)
        throw std::runtime_error("cannot rewind " + path_ + ": " + std::strerror(errno));
    return readOnce(bytes, maxSamples);
}

} // namespace corvane::engine::probe
