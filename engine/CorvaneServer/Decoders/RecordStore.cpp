/*
 * Manages the records files of decode jobs, taking the directory itself as the list of what
 * exists. Opening a job continues or starts its sidecar and builds a writer; retention deletes by
 * age and then by total size; the resource calls answer from the sidecars found at that moment.
 * The store and its writers share two objects: the set of jobs with an open writer, and the list
 * of writers whose close fell short. Opening marks its job under the same lock that retention
 * holds, and retention skips marked jobs.
 */
#include "CorvaneServer/Decoders/RecordStore.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include <spdlog/spdlog.h>

#include "CorvaneServer/AI/PrivateFile.hpp"
#include "CorvaneServer/Decoders/DecodeConfigText.hpp"
#include "CorvaneServer/PrivateDirectory.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/WallClock.hpp"

namespace corvane::server {

namespace {

constexpr std::string_view kSidecarSuffix = ".json";
constexpr std::int64_t kNsPerDay = 86'400'000'000'000;

struct FileFacts {
    std::int64_t modifiedNs = 0; // 1970 when it cannot be read
    std::uint64_t bytes = 0;
};

// A missing file counts as 0 bytes last changed in 1970, so a sidecar left without its records
// file is among the first that retention removes.
FileFacts factsOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return {};
    // The seconds are widened before multiplying; 2 s and 5 ns become 2000000005.
    return {static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
            static_cast<std::uint64_t>(status.st_size)};
}

} // namespace

// recordsDirectory_ is built from the member, as the parameter has been moved from by then. This
// needs directory_ to stay declared before it.
RecordStore::RecordStore(std::string directory, std::uint64_t capBytes, std::uint32_t ageDays,
                         Options options)
    : directory_(std::move(directory)), recordsDirectory_(directory_ + "/records"), capBytes_(capBytes),
      ageDays_(ageDays), options_(std::move(options)), log_(engine::logger("corvane.decoders.store")) {}

RecordStore::~RecordStore() {
    closeUnfinished();
    // Each writer logs what it loses as it goes.
    std::lock_guard lock(unfinished_->mutex);
    unfinished_->writers.clear();
}

// Takes the list out under the lock but closes without it, since closing may be slow and a writer
// handing itself over needs the same mutex. A second call meanwhile finds the list empty, so the
// two do not close the same entries.
void RecordStore::closeUnfinished() {
    std::vector<std::shared_ptr<RecordWriter>> writers;
    {
        std::lock_guard lock(unfinished_->mutex);
        writers.swap(unfinished_->writers);
    }
    std::vector<std::shared_ptr<RecordWriter>> still;
    for (auto& writer : writers)
        if (!writer->close())
            still.push_back(std::move(writer));
    std::lock_guard lock(unfinished_->mutex);
    // Appended, not assigned, because other writers may have joined the list during the closes.
    unfinished_->writers.insert(unfinished_->writers.end(), still.begin(), still.end());
}

// Does not check the id: localPath tests its argument first, and ids from sidecars were tested by
// parse.
std::string RecordStore::recordsPath(std::string_view jobID) const {
    return recordsDirectory_ + "/" + std::string(jobID) + ".records";
}

std::shared_ptr<RecordWriter> RecordStore::open(const engine::JobID& job, const v1::DecodeConfig& config,
                                                const v1::DecoderManifest& manifest,
                                                const engine::CaptureID& capture,
                                                const std::optional<engine::CaptureAnchor>& anchor) {
    if (const auto error = createPrivateDirectories(recordsDirectory_))
        throw engine::EngineError::internalError(recordsDirectory_ + ": " + error.message());
    const std::string jobText = job.string();
    const std::string base = recordsDirectory_ + "/" + jobText;
    // Done before the sidecar is read, so a leftover writer of this same job gets a chance to
    // finish first.
    closeUnfinished();

    // Marked before its sidecar is read, so a retention running now cannot remove the files under it.
    std::shared_ptr<OpenRecordWriters::Committed> committed;
    {
        std::lock_guard lock(retaining_);
        // Skipped while this job has an open writer, whose own temporary could be among those
        // swept.
        if (!open_->isOpen(jobText))
            sweepPrivateFileTemporaries(base + ".json");
        committed = open_->add(jobText);
    }
    // From here the job is marked as open. A throw must take the mark back, or retention would
    // skip the job's files from then on; on success the writer carries the call that removes it.
    try {
        std::vector<StoredAnchor> starting;
        if (anchor)
            starting.push_back(
                {anchor->hostTimeNsAtSampleZero, anchor->sampleRate, anchor->driftPPM, 0, capture.string()});
        std::string error;
        bool readable = false;
        auto sidecar = RecordSidecar::read(base + ".json", error, readable);
        if (sidecar) {
            // Must run before captureID changes below. If the sidecar says capture A and an anchor
            // names none, resuming on capture B would otherwise make captureOf date A's records as
            // B's.
            for (auto& stored : sidecar->anchors)
                if (!stored.captureID)
                    stored.captureID = sidecar->captureID;
            sidecar->captureID = capture.string();
            sidecar->anchors.insert(sidecar->anchors.end(), starting.begin(), starting.end());
        } else {
            // Reached both when there is no sidecar and when it cannot be read or parsed; the
            // count then starts at 0. The values follow the field order of RecordSidecar.
            sidecar = RecordSidecar{jobText,
                                    manifest.name(),
                                    manifest.version(),
                                    decodeConfigText(config),
                                    engine::WallClock::nowNs(),
                                    capture.string(),
                                    std::move(starting),
                                    0};
        }
        RecordWriter::Options writerOptions{
            options_.clock, options_.write, committed, [open = open_, jobText] { open->remove(jobText); },
            // Weak: the list holds the writer, and the writer its options.
            [unfinished = std::weak_ptr<Unfinished>(unfinished_)](std::shared_ptr<RecordWriter> writer) {
                // If the store is already gone, the list is too, and the writer is simply
                // released.
                if (const auto list = unfinished.lock()) {
                    std::lock_guard lock(list->mutex);
                    list->writers.push_back(std::move(writer));
                }
            }};
        return RecordWriter::create(base, std::move(*sidecar), std::move(writerOptions));
    } catch (...) {
        open_->remove(jobText);
        throw;
    }
}

std::vector<std::string> RecordStore::sidecarPaths() const {
    std::vector<std::string> names;
    DIR* dir = ::opendir(recordsDirectory_.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // The size test passes over a file named just ".json", which would give an empty job id.
        if (name.size() > kSidecarSuffix.size() && name.ends_with(kSidecarSuffix))
            names.emplace_back(name);
    }
    ::closedir(dir);
    // readdir promises no order. Sorting makes listings repeatable; it compares text, so "10.json"
    // comes before "9.json".
    std::sort(names.begin(), names.end());
    for (auto& name : names)
        name = recordsDirectory_ + "/" + name;
    return names;
}

std::vector<RecordStore::Listed> RecordStore::sidecars() const {
    std::vector<Listed> listed;
    for (auto& path : sidecarPaths()) {
        std::string error;
        bool readable = false;
        auto sidecar = RecordSidecar::read(path, error, readable);
        // A file that cannot be read is passed over silently, as retention may delete it between
        // the listing and this read; only bad content is logged.
        if (sidecar)
            listed.push_back({std::move(path), std::move(*sidecar)});
        else if (readable)
            log_->warn("{}: sidecar does not parse ({}); skipping", path, error);
    }
    return listed;
}

// Removal goes first, so the space it frees can let the unfinished writers complete.
void RecordStore::retain() {
    removeOld();
    closeUnfinished();
}

void RecordStore::removeOld() {
    std::lock_guard lock(retaining_);
    struct Entry {
        std::string base;
        FileFacts records;
        bool open = false;
    };
    std::vector<Entry> entries;
    for (const auto& path : sidecarPaths()) {
        std::string base = path.substr(0, path.size() - kSidecarSuffix.size());
        const std::string name = base.substr(recordsDirectory_.size() + 1);
        // Stays good enough for the whole run: no job can be newly marked while the lock is held,
        // and one that closes meanwhile just keeps its files until the next run.
        const bool open = open_->isOpen(name);
        entries.push_back({base, factsOf(base + ".records"), open});
    }
    // The sidecar goes last. If only the first unlink takes effect, the job is still listed and a
    // later run can finish; the other way round, the records file would no longer be found.
    const auto remove = [](const Entry& entry) {
        ::unlink((entry.base + ".records").c_str());
        ::unlink((entry.base + ".json").c_str());
    };

    if (ageDays_ != 0) {
        const std::int64_t now = engine::WallClock::realNowNs();
        // 30 days make a span of 2592000000000000 ns; from 106752 days on the product no longer
        // fits.
        std::int64_t span = 0;
        std::int64_t cutoff = 0;
        // An age past the 64-bit range of nanoseconds expires nothing.
        if (__builtin_mul_overflow(static_cast<std::int64_t>(ageDays_), kNsPerDay, &span) ||
            __builtin_sub_overflow(now, span, &cutoff))
            cutoff = std::numeric_limits<std::int64_t>::min();
        // The predicate deletes the files as it drops the entry, so expired jobs do not count
        // towards the cap below. A file exactly at the cutoff stays.
        std::erase_if(entries, [&](const Entry& entry) {
            if (entry.open || entry.records.modifiedNs >= cutoff)
                return false;
            remove(entry);
            return true;
        });
    }

    // Oldest first; files with equal times keep their name order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.records.modifiedNs < b.records.modifiedNs;
    });
    // A running job's file counts towards the cap, but only the others can make room.
    std::uint64_t total = 0;
    for (const auto& entry : entries)
        total += entry.records.bytes;
    for (const auto& entry : entries) {
        // With a cap of 60 and files of 50, 40 (open) and 30, oldest first, the total of 120 drops
        // to 70, the open one is skipped, and removing the last leaves 40.
        if (total <= capBytes_)
            break;
        if (entry.open)
            continue;
        remove(entry);
        total -= std::min(total, entry.records.bytes);
    }
}

v1::Resource RecordStore::resourceOf(const RecordSidecar& sidecar) const {
    v1::Resource resource;
    resource.set_uri("corv://records/" + sidecar.jobID);
    resource.set_kind(v1::RECORDS);
    resource.set_created_at_ns(sidecar.createdAtNs);
    // Measured now, while the record count comes from the sidecar and includes buffered records,
    // so the two need not agree.
    resource.set_size_bytes(factsOf(recordsPath(sidecar.jobID)).bytes);
    resource.set_originating_job_id(sidecar.jobID);
    auto& metadata = *resource.mutable_metadata();
    metadata["protocol"] = sidecar.decoder;
    metadata["version"] = sidecar.version;
    metadata["records"] = std::to_string(sidecar.count);
    metadata["created_at_ns"] = std::to_string(sidecar.createdAtNs);
    return resource;
}

std::vector<v1::Resource> RecordStore::resources() {
    std::vector<v1::Resource> list;
    for (const auto& listed : sidecars())
        list.push_back(resourceOf(listed.sidecar));
    return list;
}

// Compares with the id inside each sidecar and never builds a path from the argument, so an odd id
// just finds nothing.
std::optional<v1::Resource> RecordStore::resource(std::string_view jobID) {
    for (const auto& listed : sidecars())
        if (listed.sidecar.jobID == jobID)
            return resourceOf(listed.sidecar);
    return std::nullopt;
}

// Needs only the records file, not a readable sidecar. The path holds for the moment of the call,
// as retention may remove the file afterwards.
std::optional<std::string> RecordStore::localPath(std::string_view jobID) {
    // A job id names a file in the records directory and nothing beyond it.
    if (jobID.empty() || jobID.find('/') != std::string_view::npos || jobID == "." || jobID == "..")
        return std::nullopt;
    std::string path = recordsPath(jobID);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return path;
}

} // namespace corvane::server
