#include "ProbeInput.hpp"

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
}

ProbeInput::~ProbeInput() {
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

std::int64_t ProbeInput::read(void* out, std::int64_t maxSamples) {
    auto* bytes = static_cast<std::uint8_t*>(out);
    const std::int64_t n = readOnce(bytes, maxSamples);
    if (n > 0 || !loop_)
        return n;
    // At the end of a looping file: once from its start; an empty file stays at its end.
    if (std::fseek(file_, 0, SEEK_SET) != 0)
        throw std::runtime_error("cannot rewind " + path_ + ": " + std::strerror(errno));
    return readOnce(bytes, maxSamples);
}

} // namespace corvane::engine::probe
