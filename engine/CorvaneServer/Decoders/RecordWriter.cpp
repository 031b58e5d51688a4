#include "CorvaneServer/Decoders/RecordWriter.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <spdlog/spdlog.h>

#include "CorvaneServer/AI/PrivateFile.hpp"
#include "CorvaneServer/Decoders/PluginFraming.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "corvane/v1/decode.pb.h"

namespace corvane::server {

namespace {

constexpr auto kFlushInterval = std::chrono::seconds(1);

RecordWriter::TimePoint now(const RecordWriter::Options& options) {
    return options.clock ? options.clock() : std::chrono::steady_clock::now();
}

} // namespace

std::shared_ptr<RecordWriter> RecordWriter::create(std::string base, RecordSidecar sidecar, Options options) {
    const std::string path = base + ".records";
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw engine::EngineError::internalError(path + ": " + std::strerror(errno));
    try {
        RecordSidecar::write(sidecar, base);
    } catch (const PrivateFileError& error) {
        ::close(fd);
        throw engine::EngineError::internalError(error.message());
    }
    return std::make_shared<RecordWriter>(Token{}, std::move(base), std::move(sidecar), fd,
                                          std::move(options));
}

RecordWriter::RecordWriter(Token, std::string base, RecordSidecar sidecar, int fd, Options options)
    : base_(std::move(base)), options_(std::move(options)), log_(engine::logger("corvane.decoders.store")),
      sidecar_(std::move(sidecar)), fd_(fd), lastFlush_(now(options_)) {
    struct stat status {};
    if (options_.committed && ::fstat(fd_, &status) == 0)
        options_.committed->store(static_cast<std::uint64_t>(status.st_size), std::memory_order_release);
}

RecordWriter::~RecordWriter() {
    if (closed_ && !finished_ && !buffer_.empty())
        log_->error("{}.records: {} bytes of records could not be written and are lost", base_, buffer_.size());
    if (fd_ >= 0)
        ::close(fd_);
    releaseOnce();
}

void RecordWriter::releaseOnce() {
    std::function<void()> release;
    {
        std::lock_guard lock(mutex_);
        if (released_)
            return;
        released_ = true;
        release = options_.onReleased;
    }
    if (release)
        release();
}

void RecordWriter::append(const v1::DecodeRecord& record) {
    std::lock_guard lock(mutex_);
    if (closed_)
        return;
    try {
        buffer_ += delimitedBytes(record);
    } catch (const engine::EngineError&) {
        return; // not encodable: dropped uncounted
    }
    ++sidecar_.count;
    ++sinceFlush_;
    if (sinceFlush_ >= kFlushRecords || now(options_) - lastFlush_ > kFlushInterval)
        flushLocked();
}

void RecordWriter::reportLocked(const std::string& failure) {
    // One line for a run of failures: a full disk would otherwise log at every append.
    if (reported_)
        return;
    reported_ = true;
    log_->warn("{}.records: {}", base_, failure);
}

void RecordWriter::flushLocked() {
    if (buffer_.empty() && !sidecarDue_)
        return;
    if (!writeBufferLocked())
        return;
    if (writeSidecarLocked(false, true) && reported_) {
        reported_ = false;
        log_->info("{}.records: written again", base_);
    }
}

bool RecordWriter::writeBufferLocked() {
    if (buffer_.empty())
        return true;
    // Where the file ended before this batch: a failure cuts it back there, so a retry never
    // follows a torn frame.
    struct stat status {};
    const off_t before = ::fstat(fd_, &status) == 0 ? status.st_size : ::lseek(fd_, 0, SEEK_END);
    std::size_t written = 0;
    std::string failure;
    while (written < buffer_.size()) {
        const ssize_t n = options_.write
                              ? options_.write(fd_, buffer_.data() + written, buffer_.size() - written)
                              : ::write(fd_, buffer_.data() + written, buffer_.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failure = std::strerror(errno);
            break;
        }
        if (n == 0) {
            failure = "the write made no progress";
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (!failure.empty()) {
        if (written > 0 && before >= 0) {
            if (::ftruncate(fd_, before) != 0)
                failure += std::string("; cutting the file back failed: ") + std::strerror(errno);
        }
        reportLocked(failure);
        return false;
    }
    if (options_.committed && before >= 0)
        options_.committed->store(static_cast<std::uint64_t>(before) + written, std::memory_order_release);
    buffer_.clear();
    sinceFlush_ = 0;
    lastFlush_ = now(options_);
    // The sidecar's count now covers these records.
    sidecarDue_ = true;
    return true;
}

bool RecordWriter::writeSidecarLocked(bool durable, bool report) {
    try {
        RecordSidecar::write(sidecar_, base_, durable);
        sidecarDue_ = false;
        return true;
    } catch (const PrivateFileError& error) {
        sidecarDue_ = true;
        if (report)
            reportLocked(error.message());
        return false;
    }
}

void RecordWriter::noteAnchor(const engine::CaptureAnchor& anchor, std::uint64_t fromSample,
                              std::optional<std::string> captureID) {
    std::lock_guard lock(mutex_);
    if (closed_)
        return;
    const std::string id = captureID ? std::move(*captureID) : sidecar_.captureID;
    StoredAnchor fresh{anchor.hostTimeNsAtSampleZero, anchor.sampleRate, anchor.driftPPM, fromSample, id};
    auto& anchors = sidecar_.anchors;
    auto found = anchors.rend();
    for (auto it = anchors.rbegin(); it != anchors.rend(); ++it) {
        if (sidecar_.captureOf(*it) == id && it->fromSample == fromSample) {
            found = it;
            break;
        }
    }
    if (found != anchors.rend()) {
        if (found->hostTimeNs != 0 || fresh.hostTimeNs == 0)
            return;
        *found = std::move(fresh);
    } else {
        anchors.push_back(std::move(fresh));
    }
    writeSidecarLocked(false, false);
}

void RecordWriter::settleAnchor(const engine::CaptureID& capture, const AnchorLookup& lookup) {
    {
        std::lock_guard lock(mutex_);
        if (anchorSettled_ || closed_)
            return;
    }
    const auto anchor = lookup ? lookup(capture) : std::nullopt;
    if (!anchor || anchor->hostTimeNsAtSampleZero == 0)
        return; // the capture has not anchored yet; a later call tries again
    {
        std::lock_guard lock(mutex_);
        if (anchorSettled_)
            return;
        anchorSettled_ = true;
    }
    noteAnchor(*anchor, 0, capture.string());
}

bool RecordWriter::finishLocked() {
    if (fd_ >= 0) {
        if (!writeBufferLocked())
            return false;
        // A failed sync cannot be made good by syncing again (the kernel has let the pages go), so it
        // is reported and the close goes on.
        if (::fsync(fd_) != 0 && errno != EINVAL)
            log_->warn("{}.records: syncing to the disk failed: {}", base_, std::strerror(errno));
        ::close(fd_);
        fd_ = -1;
    }
    if (!writeSidecarLocked(true, true))
        return false;
    finished_ = true;
    if (reported_)
        log_->info("{}.records: written again", base_);
    return true;
}

bool RecordWriter::close() {
    bool finished = false;
    bool handOver = false;
    {
        std::lock_guard lock(mutex_);
        if (finished_)
            return true;
        closed_ = true;
        finished = finishLocked();
        if (!finished && !handedOver_)
            handedOver_ = handOver = true;
    }
    if (finished) {
        releaseOnce();
        return true;
    }
    if (handOver && options_.onUnfinished)
        options_.onUnfinished(shared_from_this());
    return false;
}

std::uint64_t RecordWriter::count() const {
    std::lock_guard lock(mutex_);
    return sidecar_.count;
}

RecordSidecar RecordWriter::sidecar() const {
    std::lock_guard lock(mutex_);
    return sidecar_;
}

} // namespace corvane::server
