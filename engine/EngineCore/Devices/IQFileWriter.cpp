/*
 * Appends cf32 blocks to a samples file and describes them in a sidecar. The constructor creates
 * the samples file, write() counts the blocks that are completely written, and finish() puts that
 * count into the sidecar. finish() gives up the descriptor, so all writes must come before it.
 */
#include "EngineCore/Devices/IQFileWriter.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "EngineCore/Devices/IQFilePaths.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Precondition.hpp"

namespace corvane::engine {

namespace {

EngineError writeFailed(int error, const std::string& path) {
    return EngineError::deviceIO("write failed: errno " + std::to_string(error), path);
}

} // namespace

IQFileWriter::IQFileWriter(const std::string& path, IQSidecar sidecar) : sidecar_(std::move(sidecar)) {
    const std::string stem = IQFilePaths::stem(path);
    samplesPath_ = stem + ".cf32";
    sidecarPath_ = stem + ".json";
    // Overrides whatever format the caller's sidecar names, since only cf32 is written.
    sidecar_.format = "cf32";
    // An existing samples file is emptied here, before any block arrives.
    fd_ = ::open(samplesPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw EngineError::deviceIO("cannot create IQ file", samplesPath_);
}

IQFileWriter::~IQFileWriter() {
    if (fd_ >= 0)
        ::close(fd_);
}

void IQFileWriter::write(const SampleBuffer& samples) {
    precondition(samples.format == SampleFormat::cf32, "IQFileWriter::write needs a cf32 buffer");
    const auto* bytes = static_cast<const char*>(samples.base);
    const std::size_t total = static_cast<std::size_t>(samples.byteCount());
    std::size_t done = 0;
    while (done < total) {
        // A write may take only part of the block, so the loop goes on from the bytes done.
        const ssize_t n = ::write(fd_, bytes + done, total - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            // Cut the partial block off so the file ends on the last whole block.
            const off_t whole = static_cast<off_t>(samplesWritten_ * 8);
            // Truncating does not move the file offset; without the seek the next block would
            // leave a gap of zeros.
            if (fd_ >= 0 && ::ftruncate(fd_, whole) == 0)
                ::lseek(fd_, whole, SEEK_SET);
            throw writeFailed(error, samplesPath_);
        }
        done += static_cast<std::size_t>(n);
    }
    // Counted only after the whole block, because the cut above relies on this number.
    samplesWritten_ += static_cast<std::uint64_t>(samples.count);
}

void IQFileWriter::finish() {
    if (finished_)
        return;
    // Set before the work, so a finish() that failed is not tried again by a second call.
    finished_ = true;
    // The sidecar claims the samples only once they are on disk.
    const int fd = fd_;
    // The destructor must not close this descriptor a second time.
    fd_ = -1;
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        throw writeFailed(error, samplesPath_);
    }
    if (::close(fd) != 0)
        throw writeFailed(errno, samplesPath_);
    sidecar_.samples = samplesWritten_;
    sidecar_.save(sidecarPath_);
}

} // namespace corvane::engine
