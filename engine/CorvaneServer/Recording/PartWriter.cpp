/*
 * Writes a recording as a series of part files with sidecars and keeps recording.json in step. The
 * owner thread calls openPart, then append as samples arrive, then closePart, which turns the
 * running totals and noted events into a manifest entry and a sidecar; finish closes the last part
 * and stamps the end. State shared with reader threads changes under state_, and files are written
 * outside that lock. Failed opens, sample writes and JSON writes after construction go through
 * fail, which keeps the first message.
 */
#include "CorvaneServer/Recording/PartWriter.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "CorvaneServer/PrivateDirectory.hpp"
#include "CorvaneServer/Recording/BlockLevels.hpp"
#include "CorvaneServer/Recording/RecordingFiles.hpp"
#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "CorvaneServer/Recording/WAVHeader.hpp"
#include "EngineCore/CaptureAnchor.hpp"
#include "EngineCore/DSP/Levels/CaptureLevelMeter.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/WallClock.hpp"

namespace corvane::server {

namespace {

constexpr std::int64_t firstDateNs = 978'307'200'000'000'000; // 2001-01-01T00:00:00Z

// Converts a linear magnitude to dBFS within -120 to 0: 0.5 gives about -6.02, and 1.5 is cut to 1
// and gives 0. The negated test also sends NaN to -120, which a plain "magnitude <= 0" would let
// through.
double dbfs(double magnitude) {
    if (!(magnitude > 0))
        return -120;
    return std::max(-120.0, 20 * std::log10(std::min(magnitude, 1.0)));
}

// Rounds to the nearest millisecond: 24,000 samples at 48,000 per second give 500. Callers rule
// out a rate of 0 first.
std::int64_t roundedMs(double samples, double rate) {
    return std::llround(samples / rate * 1000);
}

// The errno behind a failure of one of the JSON writers, 0 when it was not the file system's.
int errorNumber(const std::exception& failure) {
    // filesystem_error derives from system_error, so it is covered too. fail needs the number to
    // recognise a full disk or quota.
    if (const auto* system = dynamic_cast<const std::system_error*>(&failure))
        return system->code().value();
    return 0;
}

std::string errorText(const std::exception& failure) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&failure))
        return system->code().message();
    return failure.what();
}

// Writes all of `data` through short writes; the errno of a failure, EIO for a write that stalls.
int writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        const auto wrote = ::write(fd, bytes + done, size - done);
        // A signal arrived before any byte was written; the same range is tried again.
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return wrote < 0 ? errno : EIO;
        done += static_cast<std::size_t>(wrote);
    }
    return 0;
}

} // namespace

PartWriter::PartWriter(std::string directory, RecordingManifest manifest, std::string captureID,
                       std::uint64_t centerHz)
    : directory_(std::move(directory)), captureID_(std::move(captureID)), centerHz_(centerHz),
      log_(engine::logger("corvane.recordings")), manifest_(std::move(manifest)) {
    // The largest number counts, not the length of the list, because trimming removes old parts: a
    // manifest that lists parts 4, 5 and 6 is continued with 7.
    for (const auto& part : manifest_.parts)
        partNumber_ = std::max(partNumber_, part.part);
    // Recordings are the user's own: the recordings directory and the recording's, when missing,
    // are made private, as the daemon requires of its directories.
    if (const auto error = createPrivateDirectories(directory_))
        throw std::filesystem::filesystem_error("cannot create the recording's directory", directory_, error);
    // Called directly and not through persist, so that a failure here reaches the caller as an
    // exception.
    writeManifest(manifest_, directory_);
}

PartWriter::~PartWriter() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Prefers the last listed anchor of this capture and falls back to the last one of any capture;
// null only when the list is empty. The pointer leads into manifest_.anchors, so it must not be
// kept across noteAnchor, which may grow that vector.
const StoredAnchor* PartWriter::newestAnchor() const {
    for (auto anchor = manifest_.anchors.rbegin(); anchor != manifest_.anchors.rend(); ++anchor)
        if (anchor->captureID.value_or("") == captureID_)
            return &*anchor;
    return manifest_.anchors.empty() ? nullptr : &manifest_.anchors.back();
}

// Gives the host time of a capture sample, worked out by the anchor that applies to it. Anchors of
// other captures are considered only when this capture has none, and the current clock stands in
// when there are no anchors at all.
std::int64_t PartWriter::wallTime(std::uint64_t sample) const {
    std::vector<const StoredAnchor*> candidates;
    for (const auto& anchor : manifest_.anchors)
        if (anchor.captureID.value_or("") == captureID_)
            candidates.push_back(&anchor);
    if (candidates.empty())
        for (const auto& anchor : manifest_.anchors)
            candidates.push_back(&anchor);
    if (candidates.empty())
        return engine::WallClock::nowNs();
    const StoredAnchor* chosen = nullptr;
    // With anchors from samples 0 and 1000, sample 1500 uses the second and sample 900 the first.
    // On equal starts the one listed later wins, and a sample before every anchor uses the first
    // candidate.
    for (const auto* anchor : candidates)
        if (anchor->fromSample <= sample && (chosen == nullptr || anchor->fromSample >= chosen->fromSample))
            chosen = anchor;
    return (chosen != nullptr ? chosen : candidates.front())->hostTime(sample);
}

// Joins local date and time, frequency, label and part number: 145,500,000 Hz, mode "fm" and part
// 3 in WAV format end in "_145.500MHz_FM_003.wav". Three digits are a minimum, so part 1000 keeps
// all four.
std::string PartWriter::partFileName(std::uint64_t start) const {
    auto wall = wallTime(start);
    // An anchor can hold a host time of 0, as noteAnchor allows for. A result this early is
    // replaced by the current clock so that the name carries a usable date.
    if (wall <= firstDateNs)
        wall = engine::WallClock::nowNs();
    const std::time_t seconds = static_cast<std::time_t>(wall / 1'000'000'000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char date[32] = {};
    std::strftime(date, sizeof date, "%Y-%m-%d_%H-%M-%S", &local);
    std::string label;
    if (manifest_.kind == "iq") {
        label = "IQ";
    } else {
        label = manifest_.mode;
        // The parameter is unsigned because std::toupper is undefined for negative char values
        // other than EOF.
        std::transform(label.begin(), label.end(), label.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (label.empty())
            label = "REC";
    }
    return fmt::format("{}_{:.3f}MHz_{}_{:03d}.{}", date, static_cast<double>(manifest_.frequencyHz) / 1e6,
                       label, partNumber_, manifest_.format == "wav-s16" ? "wav" : "cf32");
}

// Later messages are logged but do not replace the first. outOfSpace_ can still be set by a later
// failure, and nothing clears it again.
void PartWriter::fail(std::string message, int error) {
    log_->warn("{}", message);
    std::lock_guard lock(state_);
    if (!writeFailure_)
        writeFailure_ = std::move(message);
    if (error == ENOSPC || error == EDQUOT)
        outOfSpace_ = true;
}

void PartWriter::openPart(std::uint64_t start) {
    {
        std::lock_guard lock(state_);
        if (partOpen_ || closed_)
            return;
        ++partNumber_;
        // Transitions noted before this point are discarded, so an opening that belongs to the new
        // part has to be noted after openPart.
        squelchOpens_.clear();
        pendingOpen_.reset();
        partBytes_ = 0;
    }
    partStartSample_ = start;
    partSamples_ = 0;
    peakSquared_ = sumSquares_ = 0;
    const auto name = partFileName(start);
    const auto path = directory_ + "/" + name;
    int error = 0;
    // O_NOFOLLOW refuses a symbolic link under this name, O_CLOEXEC keeps the descriptor out of
    // executed programs, and the mode limits a new file to its owner.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        error = errno;
    std::uint64_t headerBytes = 0;
    if (fd >= 0 && manifest_.format == "wav-s16") {
        // The data length is not known yet and goes in as 0; closePart has the lengths patched
        // once the file is complete.
        const auto header = WAVHeader::header(static_cast<std::uint32_t>(manifest_.sampleRate), 1, 16, 0);
        error = writeAll(fd, header.data(), header.size());
        headerBytes = header.size();
        if (error != 0)
            ::close(fd);
    }
    if (error != 0) {
        fail(fmt::format("could not open {}: {}", name, std::strerror(error)), error);
        return;
    }
    // fd_ and partOpen_ are set only after the header is written. After a failed open fd_ stays
    // -1, which makes append and closePart return at once.
    fd_ = fd;
    partPath_ = path;
    std::lock_guard lock(state_);
    partBytes_ = headerBytes;
    partOpen_ = true;
}

bool PartWriter::writeBlock(const void* data, std::size_t size, std::uint64_t frames) {
    if (const int error = writeAll(fd_, data, size)) {
        fail(fmt::format("could not write {}: {}", partPath_.empty() ? directory_ : partPath_,
                         std::strerror(error)),
             error);
        return false;
    }
    // Frames and bytes are counted only once the whole block is out. After a failure the part
    // stays open and the next block is tried as usual.
    partSamples_ += frames;
    std::lock_guard lock(state_);
    partBytes_ += size;
    return true;
}

void PartWriter::append(std::span<const float> audio) {
    if (fd_ < 0 || audio.empty())
        return;
    // Each sample takes two bytes, so 480 floats make a 960-byte block. The member buffer keeps
    // its storage from block to block.
    buffer_.resize(audio.size() * 2);
    auto* out = reinterpret_cast<std::uint8_t*>(buffer_.data());
    const BlockLevels levels = convertAudio(audio.data(), audio.size(), out);
    // A running maximum and a running sum are enough for closePart to work out the levels of the
    // whole part without reading the samples again.
    peakSquared_ = std::max(peakSquared_, static_cast<double>(levels.peakSquared));
    sumSquares_ += levels.sumSquares;
    writeBlock(out, buffer_.size(), audio.size());
}

void PartWriter::append(std::span<const std::byte> iq) {
    if (fd_ < 0 || iq.empty())
        return;
    // A pair is two 4-byte floats, so 4,096 bytes are 512 pairs. For IQ, partSamples_ counts pairs
    // and not single floats.
    const std::size_t pairs = iq.size() / 8;
    // Capture blocks are float-aligned; a stray one is measured from an aligned copy.
    BlockLevels levels;
    if (reinterpret_cast<std::uintptr_t>(iq.data()) % alignof(float) == 0) {
        levels = iqLevels(reinterpret_cast<const float*>(iq.data()), pairs);
    } else {
        aligned_.resize(pairs * 2);
        std::memcpy(aligned_.data(), iq.data(), pairs * 8);
        levels = iqLevels(aligned_.data(), pairs);
    }
    peakSquared_ = std::max(peakSquared_, static_cast<double>(levels.peakSquared));
    sumSquares_ += levels.sumSquares;
    writeBlock(iq.data(), iq.size(), pairs);
}

bool PartWriter::wavPartFull() const {
    std::lock_guard lock(state_);
    // The header is no sample data and is taken off first; the min keeps the unsigned difference
    // from wrapping below 0. The part is full above 4,294,967,296 - 8,388,608 = 4,286,578,688
    // bytes.
    return partOpen_ && manifest_.format == "wav-s16" &&
           wavDataFull(partBytes_ - std::min<std::uint64_t>(partBytes_, WAVHeader::size));
}

void PartWriter::closePart(std::uint64_t end) {
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    const auto path = partPath_;
    const bool wav = manifest_.format == "wav-s16";
    if (wav) {
        try {
            // A failure here is only logged and does not set writeFailure_; the part is still
            // listed and gets its sidecar.
            WAVHeader::patchLengths(path);
        } catch (const std::exception& failure) {
            log_->warn(
                "{}: the header could not be patched ({}); corv play reads to the end of the file anyway",
                path, failure.what());
        }
    }

    RecordingPart part;
    std::vector<PartSidecar::SquelchOpen> opens;
    std::vector<RecordingPartGap> gaps;
    {
        std::lock_guard lock(state_);
        partOpen_ = false;
        // A squelch still open is cut at the end of the part: opened at 1000 with the part ending
        // at 5000, it is stored as 1000 to 5000. It is not carried over into the next part.
        if (pendingOpen_) {
            squelchOpens_.push_back({*pendingOpen_, end});
            pendingOpen_.reset();
        }
        opens = squelchOpens_;
        part.part = partNumber_;
        part.bytes = partBytes_;
    }
    part.file = std::filesystem::path(path).filename().string();
    part.startSample = partStartSample_;
    part.endSample = end;
    part.samples = partSamples_;
    // An empty part has no levels, as the mean would divide by 0. The mean is a root mean square:
    // a sum of 25 over 100 samples gives 0.5, or about -6.02 dBFS.
    if (partSamples_ > 0) {
        part.peakDbfs = dbfs(std::sqrt(peakSquared_));
        part.meanDbfs = dbfs(std::sqrt(sumSquares_ / static_cast<double>(partSamples_)));
    }
    const auto clipped = clips_.clippedSamples(partStartSample_, end);
    // Any clipping shows as at least 1 ms: 10 samples at 2,400,000 per second last about 0.004 ms
    // and would otherwise round to 0.
    if (clipped > 0 && clipRate_ > 0)
        part.clippedMs = std::max<std::int64_t>(
            1, roundedMs(static_cast<double>(clipped), static_cast<double>(clipRate_)));
    clips_.forgetBefore(partStartSample_);
    gaps = drops_.gaps(partStartSample_, end);
    drops_.forgetBefore(partStartSample_);
    // Written frames run at the stored rate, while squelch positions are capture samples and need
    // the anchor's rate below. At 48,000 and 2,400,000 per second, 96,000 frames and 4,800,000
    // capture samples both last 2,000 ms.
    if (manifest_.sampleRate != 0)
        part.writtenMs =
            roundedMs(static_cast<double>(partSamples_), static_cast<double>(manifest_.sampleRate));
    part.squelchOpens = static_cast<std::int64_t>(opens.size());
    if (manifest_.gate) {
        const auto* anchor = newestAnchor();
        if (anchor != nullptr && anchor->sampleRate != 0) {
            double open = 0;
            // A close at or before its opening counts as 0, since the unsigned difference would
            // wrap.
            for (const auto& o : opens)
                open += o.closeSample > o.openSample ? static_cast<double>(o.closeSample - o.openSample) : 0;
            part.squelchOpenMs = roundedMs(open, static_cast<double>(anchor->sampleRate));
        }
    }
    if (!gaps.empty()) {
        std::uint64_t total = 0;
        for (const auto& gap : gaps)
            total += gap.samples;
        log_->warn("{}: part {} closed with {} {}, {} capture samples dropped; it holds {} frames",
                   directory_, part.part, gaps.size(), gaps.size() == 1 ? "gap" : "gaps", total,
                   partSamples_);
        part.gaps = gaps;
    }

    PartSidecar sidecar;
    sidecar.format = manifest_.format;
    sidecar.sampleRate = manifest_.sampleRate;
    sidecar.centerHz = centerHz_;
    sidecar.samples = part.samples;
    sidecar.createdAtNs = wallTime(partStartSample_);
    sidecar.anchor.captureID = captureID_;
    // Without an anchor the rate stays 0, which partCaptureRate treats as unknown.
    if (const auto* anchor = newestAnchor())
        sidecar.anchor = {captureID_, anchor->hostTimeNs, anchor->sampleRate, anchor->driftPpm};
    sidecar.metadata = {{"frequency_hz", std::to_string(manifest_.frequencyHz)},
                        {"kind", manifest_.kind},
                        {"mode", manifest_.mode}};
    auto& r = sidecar.recording;
    r.jobID = manifest_.jobID;
    r.part = part.part;
    r.kind = manifest_.kind;
    r.startSample = part.startSample;
    r.endSample = end;
    r.bandwidthHz = manifest_.bandwidthHz;
    // JSON has no number for infinity or NaN, so such a level is left out.
    if (std::isfinite(manifest_.squelchDbfs))
        r.squelchDbfs = manifest_.squelchDbfs;
    r.peakDbfs = part.peakDbfs;
    r.meanDbfs = part.meanDbfs;
    r.squelchOpens = opens;
    r.clippedMs = part.clippedMs;

    {
        std::lock_guard lock(state_);
        for (const auto& gap : gaps)
            manifest_.coverageGaps.push_back({gap.sample, gap.sample + gap.samples, "samples dropped"});
        // The part joins manifest_.bytes under the same lock that sets partBytes_ back to 0, so
        // bytes() never counts it twice or misses it.
        manifest_.parts.push_back(part);
        manifest_.bytes += part.bytes;
        closedOpens_.push_back({part.part, std::move(opens)});
        // clip can therefore name openings only in the 64 parts closed last.
        if (closedOpens_.size() > 64)
            closedOpens_.erase(closedOpens_.begin());
        partBytes_ = 0;
    }
    partSamples_ = 0;

    try {
        writeSidecar(sidecar, directory_ + "/" + PartSidecar::fileName(part.file));
    } catch (const std::exception& failure) {
        fail(fmt::format("could not write the sidecar for {}: {}", part.file, errorText(failure)),
             errorNumber(failure));
    }
    trimToCap();
    persist();
}

void PartWriter::trimToCap() {
    std::vector<RecordingPart> dropped;
    std::uint64_t cap = 0;
    {
        std::lock_guard lock(state_);
        if (!capBytes_)
            return;
        cap = *capBytes_;
        // The newest part stays even when it alone exceeds the cap. With a cap of 100 and parts of
        // 40, 50 and 30 bytes, dropping the first brings 120 down to 80 and the loop ends.
        while (cap < manifest_.bytes && manifest_.parts.size() > 1) {
            auto oldest = manifest_.parts.front();
            manifest_.parts.erase(manifest_.parts.begin());
            // The min keeps the total from wrapping should the manifest's sum be smaller than the
            // part's size.
            manifest_.bytes -= std::min(manifest_.bytes, oldest.bytes);
            std::erase_if(closedOpens_, [&](const ClosedOpens& entry) { return entry.part == oldest.part; });
            dropped.push_back(std::move(oldest));
        }
    }
    // Deletion works from the collected list after the lock is released, so readers do not wait
    // for the disk.
    for (const auto& part : dropped) {
        // A name read back from an earlier manifest may point anywhere: only a part file of this
        // recording is deleted.
        if (RecordingStore::isPartFileName(part.file)) {
            std::error_code ignored;
            std::filesystem::remove(directory_ + "/" + part.file, ignored);
            std::filesystem::remove(directory_ + "/" + PartSidecar::fileName(part.file), ignored);
        }
        log_->info("{}: dropped part {}, the oldest, to keep the clips under {} bytes", directory_, part.part,
                   cap);
    }
}

void PartWriter::persist() {
    // The snapshot holds the lock only while copying; writeManifest then works without it.
    const auto copy = manifest();
    try {
        writeManifest(copy, directory_);
    } catch (const std::exception& failure) {
        fail(fmt::format("could not write {}/recording.json: {}", directory_, errorText(failure)),
             errorNumber(failure));
    }
}

void PartWriter::finish(std::string_view endedBy, std::uint64_t endSample) {
    {
        std::lock_guard lock(state_);
        if (closed_)
            return;
    }
    // closePart takes state_ itself, and std::mutex is not recursive, so the check above must have
    // released it.
    closePart(endSample);
    {
        std::lock_guard lock(state_);
        closed_ = true;
        // A reason already in the manifest is kept. The second persist is needed because closePart
        // saved the manifest before the end was stamped.
        if (manifest_.endedBy.empty())
            manifest_.endedBy = std::string(endedBy);
        manifest_.endedAtNs = engine::WallClock::nowNs();
    }
    persist();
}

// Pairs transitions into openings. A second open moves the pending start to the new position, and
// a close with nothing pending is ignored.
void PartWriter::noteSquelch(bool open, std::uint64_t at) {
    std::lock_guard lock(state_);
    if (open) {
        pendingOpen_ = at;
    } else if (pendingOpen_) {
        squelchOpens_.push_back({*pendingOpen_, at});
        pendingOpen_.reset();
    }
}

// Reaches the manifest only when closePart collects the gaps of the part, whereas noteGap lists
// its range and saves at once.
void PartWriter::noteDropped(std::uint64_t from, std::uint64_t to) {
    drops_.note(from, to);
}

void PartWriter::noteGap(std::uint64_t from, std::uint64_t to, std::string reason) {
    {
        std::lock_guard lock(state_);
        manifest_.coverageGaps.push_back({from, to, std::move(reason)});
    }
    persist();
}

void PartWriter::noteLevel(const engine::CaptureLevelReading& reading, std::uint64_t captureRate) {
    if (captureRate == 0)
        return;
    // closePart converts all clipped samples with one rate, so intervals noted under a different
    // rate are discarded.
    if (clipRate_ != 0 && clipRate_ != captureRate)
        clips_.intervals.clear();
    clipRate_ = captureRate;
    clips_.note(reading);
}

void PartWriter::noteAnchor(const engine::CaptureAnchor& anchor, const std::string& captureID,
                            std::uint64_t fromSample) {
    const StoredAnchor fresh{anchor.hostTimeNsAtSampleZero, anchor.sampleRate, anchor.driftPPM, fromSample,
                             captureID};
    {
        std::lock_guard lock(state_);
        // Capture and first sample identify an anchor. A listed one is replaced only when it has
        // no host time and the new one does; any other repeat returns without rewriting
        // recording.json.
        auto listed =
            std::find_if(manifest_.anchors.begin(), manifest_.anchors.end(), [&](const StoredAnchor& a) {
                return a.captureID.value_or("") == captureID && a.fromSample == fromSample;
            });
        if (listed != manifest_.anchors.end()) {
            if (listed->hostTimeNs != 0 || fresh.hostTimeNs == 0)
                return;
            *listed = fresh;
        } else {
            manifest_.anchors.push_back(fresh);
        }
    }
    persist();
}

void PartWriter::setCap(std::optional<std::uint64_t> capBytes) {
    std::lock_guard lock(state_);
    capBytes_ = capBytes;
}

std::optional<std::uint64_t> PartWriter::freeBytes() const {
    struct statvfs info {};
    if (::statvfs(directory_.c_str(), &info) != 0)
        return std::nullopt;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1,000 blocks of
    // 4,096 bytes are 4,096,000 bytes free.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

// Finds the first opening that closes after start, in closed parts from the oldest and then in the
// open one. Only the close is compared, so an opening that begins after start matches too: with
// 100 to 200 and 300 to 400, both 200 and 250 give opening 2.
ClipLookup PartWriter::clip(std::uint64_t start, std::uint64_t preRoll) const {
    std::lock_guard lock(state_);
    for (const auto& closed : closedOpens_)
        for (std::size_t i = 0; i < closed.opens.size(); ++i)
            if (start < closed.opens[i].closeSample)
                return {ClipLookup::Kind::found, closed.part, static_cast<std::uint32_t>(i + 1)};
    if (partOpen_) {
        for (std::size_t i = 0; i < squelchOpens_.size(); ++i)
            if (start < squelchOpens_[i].closeSample)
                return {ClipLookup::Kind::found, partNumber_, static_cast<std::uint32_t>(i + 1)};
        // The pending opening has no end yet, so it takes any start not matched above. Its number
        // is the one it keeps once noteSquelch stores it.
        if (pendingOpen_)
            return {ClipLookup::Kind::found, partNumber_,
                    static_cast<std::uint32_t>(squelchOpens_.size() + 1)};
        return {ClipLookup::Kind::notYet};
    }
    if (closed_)
        return {ClipLookup::Kind::missed};
    if (manifest_.parts.empty())
        return {ClipLookup::Kind::notYet};
    // With a last part ending at 10,000 and a pre-roll of 2,000, a start of 7,999 is missed, while
    // 8,000 may still fall into a later part.
    if (start + preRoll < manifest_.parts.back().endSample)
        return {ClipLookup::Kind::missed};
    return {ClipLookup::Kind::notYet};
}

RecordingManifest PartWriter::manifest() const {
    std::lock_guard lock(state_);
    return manifest_;
}

std::optional<std::string> PartWriter::writeFailure() const {
    std::lock_guard lock(state_);
    return writeFailure_;
}

bool PartWriter::outOfSpace() const {
    std::lock_guard lock(state_);
    return outOfSpace_;
}

std::optional<std::uint64_t> PartWriter::capBytes() const {
    std::lock_guard lock(state_);
    return capBytes_;
}

bool PartWriter::isPartOpen() const {
    std::lock_guard lock(state_);
    return partOpen_;
}

std::size_t PartWriter::parts() const {
    std::lock_guard lock(state_);
    return manifest_.parts.size();
}

std::uint64_t PartWriter::bytes() const {
    std::lock_guard lock(state_);
    // Closed parts plus what the open one holds so far, its WAV header included.
    return manifest_.bytes + partBytes_;
}

} // namespace corvane::server
