#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "EngineCore/Devices/IQSidecar.hpp"
#include "EngineCore/SampleBuffer.hpp"
#include "EngineCore/SampleFormat.hpp"

namespace corvane::engine {

// Reads an IQ file pair as complex-float blocks, whatever the format on disk.
// One owner at a time.
class IQFileReader {
public:
    static constexpr std::ptrdiff_t defaultMaxBlock = 16384;

    // path: either file of the pair or their stem; maxBlock: most samples one
    // read returns.
    explicit IQFileReader(const std::string& path, std::ptrdiff_t maxBlock = defaultMaxBlock);
    ~IQFileReader();
    IQFileReader(const IQFileReader&) = delete;
    IQFileReader& operator=(const IQFileReader&) = delete;

    // Fills a cf32 buffer from its start; returns the samples delivered, 0 at the
    // end of the file. Reads past the size at opening, so samples appended later
    // are read too.
    std::ptrdiff_t read(const SampleBuffer& into);
    void rewind();

    const std::string& samplesPath() const noexcept { return samplesPath_; }
    const IQSidecar& sidecar() const noexcept { return sidecar_; }
    SampleFormat sourceFormat() const noexcept { return sourceFormat_; }
    std::uint64_t sampleCount() const noexcept { return sampleCount_; }
    std::uint64_t sampleRate() const noexcept { return sidecar_.sampleRate; }
    std::uint64_t centerHz() const noexcept { return sidecar_.centerHz; }
    std::uint64_t sampleIndex() const noexcept { return position_; }

private:
    std::string samplesPath_;
    IQSidecar sidecar_;
    SampleFormat sourceFormat_ = SampleFormat::cf32;
    std::uint64_t sampleCount_ = 0;
    int fd_ = -1;
    std::uint64_t position_ = 0;
    std::ptrdiff_t scratchCapacity_ = 1;
    std::unique_ptr<std::byte[]> scratch_;
    // The bytes of a sample that a read ended inside; completed by the next read
    // so a growing file stays aligned.
    std::byte carry_[8] = {};
    std::ptrdiff_t carryBytes_ = 0;
};

} // namespace corvane::engine
