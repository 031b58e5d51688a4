// Retention and crash repair of the recordings store.

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <sys/stat.h>

#include <spdlog/logger.h>

#include "CorvaneServer/Recording/RecordingFiles.hpp"
#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "CorvaneServer/Recording/WAVHeader.hpp"
#include "EngineCore/WallClock.hpp"

namespace corvane::server {

namespace fs = std::filesystem;

namespace {

// 86,400 seconds x 1e9; manifest times are in nanoseconds, so the age limit is converted with
// this.
constexpr std::int64_t nsPerDay = 86'400'000'000'000;

// Uses lstat, so a symbolic link is measured as itself and not as its target. A file that cannot
// be measured counts as 0 bytes, which repair turns into a part without samples.
std::uint64_t fileSize(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || info.st_size < 0)
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// Files in the recording that look like parts but are not listed, in name order.
std::vector<std::string> unlistedParts(const std::string& directory, const RecordingManifest& manifest) {
    // The error_code overloads keep directory trouble from throwing: an error ends the walk and
    // the names gathered so far are returned.
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        auto name = it->path().filename().string();
        if (!RecordingStore::isPartFileName(name))
            continue;
        const bool listed = std::any_of(manifest.parts.begin(), manifest.parts.end(),
                                        [&name](const RecordingPart& part) { return part.file == name; });
        if (!listed)
            names.push_back(std::move(name));
    }
    // Directory order is unspecified. Repair numbers the parts and chains their sample ranges in
    // this order, so it has to be repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// Capture samples covered by `samples` audio samples, at the last anchor's capture rate.
std::uint64_t audioSpan(std::uint64_t samples, const RecordingManifest& manifest) {
    // With no anchor, or with either rate at 0, the span is unknown and the part covers 0 capture
    // samples; this also keeps the division below away from zero.
    const std::uint64_t captureRate = manifest.anchors.empty() ? 0 : manifest.anchors.back().sampleRate;
    if (captureRate == 0 || manifest.sampleRate == 0)
        return 0;
    // 48,000 samples at 16,000 Hz under a 2,000,000 Hz capture cover 6,000,000 capture samples.
    // Multiplying in long double avoids wrapping the 64-bit product.
    return static_cast<std::uint64_t>(std::llround(static_cast<long double>(samples) * captureRate /
                                                   static_cast<long double>(manifest.sampleRate)));
}

} // namespace

// Takes no lock itself; retain and repairUnfinished call it while holding mutex_. A failed
// deletion is neither thrown nor reported to the caller.
void RecordingStore::remove(const std::string& path, std::string_view why) const {
    log_->info("dropping {}: {}", path, why);
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// Works in two passes, first by age and then oldest first until the total fits the cap. Jobs in
// `keeping` count towards the total but are never candidates, so the returned total can stay above
// the cap.
std::uint64_t RecordingStore::retain(const std::set<std::string>& keeping) {
    std::lock_guard lock(mutex_);
    constexpr std::string_view why = "the recordings store is over its cap or its age";
    std::vector<Entry> candidates;
    std::uint64_t total = 0;
    for (auto& entry : entries(true)) {
        // Size and job ID are read before the entry is moved from.
        total += entry.bytes;
        if (!keeping.contains(entry.manifest.jobID))
            candidates.push_back(std::move(entry));
    }

    // An age of 0 or less turns the age pass off. An entry that started exactly at the cut-off
    // stays.
    if (ageDays_ > 0) {
        const std::int64_t cutOff =
            engine::WallClock::realNowNs() - static_cast<std::int64_t>(ageDays_) * nsPerDay;
        // The predicate also deletes from disk and adjusts the total, which works because erase_if
        // applies it once to each entry.
        std::erase_if(candidates, [&](const Entry& entry) {
            if (entry.manifest.startedAtNs >= cutOff)
                return false;
            remove(entry.path, why);
            // Clamped so that the unsigned total cannot wrap below zero.
            total -= std::min(total, entry.bytes);
            return true;
        });
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Entry& a, const Entry& b) {
        return a.manifest.startedAtNs < b.manifest.startedAtNs;
    });

    for (const auto& entry : candidates) {
        // With a cap of 100, a protected 60 and candidates of 30 and 20 from oldest to newest, the
        // total of 110 drops to 80 after the first removal and the second candidate survives.
        if (total <= capBytes_)
            break;
        remove(entry.path, why);
        total -= std::min(total, entry.bytes);
    }
    return total;
}

// Closes each recording whose manifest has no end reason, after adding the part files it does not
// list. The returned job IDs include recordings that were deleted here; one whose manifest could
// not be written is logged and left out.
std::vector<std::string> RecordingStore::repairUnfinished() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> closed;
    for (auto& [path, manifest, bytes] : entries(false)) {
        if (!manifest.endedBy.empty())
            continue;
        if (manifest.keep == false) {
            remove(path, "the clips of a decode job that was not kept, left by the last daemon");
            closed.push_back(manifest.jobID);
            continue;
        }
        // New numbers continue from the highest listed one, not from the count: after parts 1 and
        // 4 comes 5. Without listed parts they start at 1, the lowest part number a resource URI
        // accepts.
        std::int64_t lastNumber = 0;
        for (const auto& part : manifest.parts)
            lastNumber = std::max(lastNumber, part.part);
        for (const auto& name : unlistedParts(path, manifest)) {
            const auto file = path + "/" + name;
            const bool wav = name.ends_with(".wav");
            // A header that cannot be patched does not lose the part: it is still listed below,
            // with its length taken from the file size.
            if (wav && WAVHeader::needsRepair(file)) {
                try {
                    WAVHeader::patchLengths(file);
                } catch (const std::exception& failure) {
                    log_->warn("{}: could not repair the WAV header ({})", file, failure.what());
                }
            }
            const auto size = fileSize(file);
            RecordingPart part;
            part.part = ++lastNumber;
            part.file = name;
            // Each added part starts where the previous one ends, which holds because parts are
            // appended to the manifest inside this loop.
            part.startSample = manifest.parts.empty() ? 0 : manifest.parts.back().endSample;
            if (wav) {
                // The size check keeps the unsigned subtraction from wrapping on a truncated
                // header. A file of 32,044 bytes gives 16,000 two-byte samples.
                part.samples = size < WAVHeader::size + 1 ? 0 : (size - WAVHeader::size) / 2;
                part.endSample = part.startSample + audioSpan(part.samples, manifest);
            } else {
                // Other parts take 8 bytes a sample, and their samples count one to one as capture
                // samples, so no rate conversion is needed.
                part.samples = size / 8;
                part.endSample = part.startSample + (manifest.sampleRate == 0 ? 0 : part.samples);
            }
            part.bytes = size;
            manifest.bytes += size;
            manifest.parts.push_back(std::move(part));
        }
        // A non-empty end reason is what makes the next repair skip this recording.
        manifest.endedBy = "restart";
        manifest.endedAtNs = engine::WallClock::nowNs();
        // Runs after the unlisted files were added, so samples found only in those also save the
        // recording from deletion.
        const bool heard = std::any_of(manifest.parts.begin(), manifest.parts.end(),
                                       [](const RecordingPart& part) { return part.samples != 0; });
        if (!heard) {
            remove(path, "the recording the last daemon left heard nothing");
            closed.push_back(manifest.jobID);
            continue;
        }
        try {
            writeManifest(manifest, path);
            closed.push_back(manifest.jobID);
        } catch (const std::exception& failure) {
            log_->warn("{}: could not close the manifest ({})", path, failure.what());
        }
    }
    return closed;
}

} // namespace corvane::server
