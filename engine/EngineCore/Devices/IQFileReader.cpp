/*
 * Turns a cf32 or cu8 samples file into cf32 blocks. The constructor resolves the pair, loads the
 * sidecar and opens the samples file; read() then advances through it, and rewind() starts over.
 * The format comes from the samples file's suffix, not from the sidecar's format text.
 */
#include "EngineCore/Devices/IQFileReader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "EngineCore/DSP/Kernels/CU8Table.hpp"
#include "EngineCore/Devices/IQFilePaths.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Precondition.hpp"

namespace corvane::engine {

IQFileReader::IQFileReader(const std::string& path, std::ptrdiff_t maxBlock) {
    // An existing directory or device is refused before names are derived from it; a path that
    // does not exist passes, as it may be a bare stem.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        throw EngineError::invalidArgument("IQ file is not a regular file", path);
    }
    samplesPath_ = IQFilePaths::samplesPath(path);
    sidecar_ = IQSidecar::load(IQFilePaths::sidecarPath(path));
    sourceFormat_ = IQFilePaths::formatOfSamplesPath(samplesPath_).value_or(SampleFormat::cf32);
    const std::uint64_t size = IQFilePaths::requireRegularFile(samplesPath_, "IQ file");
    fd_ = IQFilePaths::openRegularFileForReading(samplesPath_, "IQ file");
    // A trailing partial sample is not counted: 20 bytes of cf32 at 8 bytes each give 2.
    sampleCount_ = size / static_cast<std::uint64_t>(bytesPerSample(sourceFormat_));
    // At least one, so a zero or negative maxBlock does not make every read return 0 and look like
    // the end of the file.
    scratchCapacity_ = std::max<std::ptrdiff_t>(1, maxBlock);
    if (sourceFormat_ == SampleFormat::cu8) {
        scratch_ = std::make_unique<std::byte[]>(static_cast<std::size_t>(scratchCapacity_) * 2);
    }
}

IQFileReader::~IQFileReader() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::ptrdiff_t IQFileReader::read(const SampleBuffer& into) {
    precondition(into.format == SampleFormat::cf32, "IQFileReader::read needs a cf32 buffer");
    const std::ptrdiff_t n = std::min(scratchCapacity_, into.count);
    if (n < 1)
        return 0;

    const std::ptrdiff_t bps = bytesPerSample(sourceFormat_);
    // cf32 bytes land straight in the caller's buffer; cu8 bytes need the scratch block because
    // they are widened to floats afterwards.
    auto* landing = sourceFormat_ == SampleFormat::cf32 ? static_cast<std::byte*>(into.base) : scratch_.get();
    const std::ptrdiff_t wanted = n * bps;
    // The carry is shorter than one sample and wanted is at least one, so it fits.
    std::memcpy(landing, carry_, static_cast<std::size_t>(carryBytes_));
    std::ptrdiff_t received = carryBytes_;
    int error = 0;
    while (received < wanted) {
        const ssize_t got = ::read(fd_, landing + received, static_cast<std::size_t>(wanted - received));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errno;
            break;
        }
        if (got == 0)
            break;
        received += got;
    }

    const std::ptrdiff_t count = received / bps;
    // Seven cu8 bytes make 3 samples and leave 1 byte to carry. This is saved before the error
    // check, so a throw loses no received bytes.
    carryBytes_ = received - count * bps;
    std::memcpy(carry_, landing + count * bps, static_cast<std::size_t>(carryBytes_));
    // Whole samples already received are delivered; the error shows again at the
    // next read.
    if (error != 0 && count == 0) {
        throw EngineError::deviceIO("read failed: errno " + std::to_string(error), samplesPath_);
    }

    if (sourceFormat_ == SampleFormat::cu8) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(landing);
        float* out = into.floats().data();
        for (std::ptrdiff_t i = 0; i < 2 * count; ++i)
            out[i] = kCU8ToFloat[bytes[i]];
    }
    position_ += static_cast<std::uint64_t>(count);
    return count;
}

void IQFileReader::rewind() {
    if (::lseek(fd_, 0, SEEK_SET) < 0)
        throw EngineError::deviceIO("lseek failed", samplesPath_);
    position_ = 0;
    // Leftover tail bytes would otherwise be put in front of the first sample.
    carryBytes_ = 0;
}

} // namespace corvane::engine
