#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneServer/Recording/RecordingManifest.hpp"

namespace spdlog {
class logger;
}

namespace corvane::server {

// The daemon's recordings directory: one <directory>/<job_id> per recording, holding recording.json,
// the part files and their sidecars. Every operation lists the directory afresh, one at a time; a
// listed manifest is decoded again only when its file changed (inode, size, modification and change
// times), since listings and retention pass over thousands of them. The store never creates the
// directory, and a missing one holds no recordings.
class RecordingStore {
public:
    static constexpr std::uint64_t defaultCapBytes = 21'474'836'480ULL; // 20 GiB

    explicit RecordingStore(std::string directory, std::uint64_t capBytes = defaultCapBytes,
                            std::uint32_t ageDays = 0);

    const std::string& directory() const noexcept { return directory_; }
    std::uint64_t capBytes() const noexcept { return capBytes_; }
    std::uint32_t ageDays() const noexcept { return ageDays_; }

    // Every readable manifest, newest started_at_ns first; ties keep directory-name order. An
    // undecodable manifest is logged as a warning and skipped.
    std::vector<RecordingManifest> manifests();
    // The manifest of one recording; nothing for a text that is not a job id (the disk is not
    // touched then), a missing file or one that does not decode (not logged).
    std::optional<RecordingManifest> manifest(std::string_view jobID);
    // Without a part: <directory>/<jobID>. With one: <directory>/<jobID>/<file> of the first part of
    // that number. A part whose file is not a bare name inside the recording counts as having none.
    std::optional<std::string> localPath(std::string_view jobID, std::optional<std::int64_t> part);
    // Removes the whole recording and answers the bytes it held, or nothing when manifest() finds no
    // recording. `by` names who asked, for the log. A removal failure is thrown as
    // std::filesystem::filesystem_error and nothing is logged.
    std::optional<std::uint64_t> deleteRecording(std::string_view jobID, std::string_view by);

    // Applies the age rule, then the cap rule, to every recording not named in `keeping` (the ones
    // still being written): the oldest go first, ties in directory-name order, until the total of all
    // recordings, spared ones included, is within the cap. Answers the total it ended with.
    std::uint64_t retain(const std::set<std::string>& keeping);
    // Closes what a crashed daemon left unfinished: unkept clips are removed, parts the manifest does
    // not list are added (their WAV headers patched), the manifest ends by "restart", and a recording
    // that heard nothing is removed. Answers the ids it closed or removed; one whose manifest could not
    // be rewritten is left out (and tried again at the next start).
    std::vector<std::string> repairUnfinished();

    // Sum of the sizes of the items directly inside `path`; unreadable items count 0, an unlistable
    // directory measures 0.
    static std::uint64_t size(const std::string& path) noexcept;
    // Whether a part's file name stays inside its recording: no "/", and neither "." nor "..".
    static bool isBareFileName(std::string_view name) noexcept;

    // A bare name ending ".wav" or ".cf32": the only names the store and the writer treat as parts.
    static bool isPartFileName(std::string_view name) noexcept;

private:
    struct FileStamp {
        std::uint64_t inode = 0, size = 0;
        std::int64_t modifiedNs = 0, changedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    struct CachedManifest {
        FileStamp stamp;
        RecordingManifest manifest;
    };
    struct Entry {
        std::string path;
        RecordingManifest manifest;
        std::uint64_t bytes = 0;
    };
    // Every readable recording in directory-name order, measured when `measure`; undecodable
    // manifests are logged and skipped.
    std::vector<Entry> entries(bool measure) const;
    // A listed recording's manifest through the cache; nothing for a missing or undecodable file.
    std::optional<RecordingManifest> listedManifest(int storeFd, const std::string& name,
                                                    std::map<std::string, CachedManifest>& seen) const;
    void remove(const std::string& path, std::string_view why) const;
    std::optional<RecordingManifest> readManifest(std::string_view jobID) const;

    const std::string directory_;
    const std::uint64_t capBytes_;
    const std::uint32_t ageDays_;
    const std::shared_ptr<spdlog::logger> log_;
    std::mutex mutex_;
    mutable std::map<std::string, CachedManifest> cache_; // by directory name; under mutex_
};

} // namespace corvane::server
