/*
 * Finds, reads, measures and deletes recordings under one directory, taking the manifest on disk
 * as the proof that a recording exists. Listing goes through entries and listedManifest, which
 * reuse decoded manifests from cache_; lookups of a single recording go through readManifest,
 * which reads the file each time. The public listing, lookup and delete methods take mutex_ once
 * and then call private helpers that expect it to be held.
 */
#include "CorvaneServer/Recording/RecordingStore.hpp"

#include <algorithm>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <spdlog/logger.h>

#include "CorvaneServer/Recording/JSONObjectReader.hpp"
#include "EngineCore/Identifiers.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/ULID.hpp"

namespace corvane::server {

namespace fs = std::filesystem;

namespace {

constexpr const char* manifestName = "recording.json";

} // namespace

RecordingStore::RecordingStore(std::string directory, std::uint64_t capBytes, std::uint32_t ageDays)
    : directory_(std::move(directory)), capBytes_(capBytes), ageDays_(ageDays),
      log_(engine::logger("corvane.recordings")) {}

namespace {

// Takes over the open stream and closes it, so the caller must not. What is added is each item's
// length, not the disk blocks it uses.
std::uint64_t sizeOf(DIR* directory) noexcept {
    std::uint64_t total = 0;
    while (const dirent* item = ::readdir(directory)) {
        const std::string_view name = item->d_name;
        if (name == "." || name == "..")
            continue;
        // The item's own size (a subdirectory is not descended into, a link not followed).
        struct stat info {};
        if (::fstatat(::dirfd(directory), item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_size > 0)
            total += static_cast<std::uint64_t>(info.st_size);
    }
    ::closedir(directory);
    return total;
}

} // namespace

// Plain dirent calls relative to the store's descriptor: retention measures every recording, and
// std::filesystem walks the whole path and costs several more system calls an item.
std::vector<RecordingStore::Entry> RecordingStore::entries(bool measure) const {
    // The caller must hold mutex_, because cache_ is replaced here even though the method is
    // const.
    DIR* store = ::opendir(directory_.c_str());
    if (store == nullptr) {
        cache_.clear();
        return {};
    }
    const int storeFd = ::dirfd(store);
    std::vector<std::string> names;
    while (const dirent* item = ::readdir(store)) {
        const std::string_view name = item->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    // readdir promises no order; this one is what manifests() keeps for recordings with equal
    // start times.
    std::sort(names.begin(), names.end());

    std::vector<Entry> out;
    std::map<std::string, CachedManifest> seen;
    for (const auto& name : names) {
        auto manifest = listedManifest(storeFd, name, seen);
        if (!manifest)
            continue; // a stray file or a directory without a manifest is not a recording
        std::uint64_t bytes = 0;
        if (measure) {
            // fdopendir takes the descriptor over when it succeeds, and sizeOf then closes it;
            // only when it fails is the close below needed. A recording that cannot be opened this
            // way, such as a symbolic link, is still listed, with 0 bytes.
            const int fd = ::openat(storeFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
            DIR* recording = fd < 0 ? nullptr : ::fdopendir(fd);
            if (recording != nullptr)
                bytes = sizeOf(recording);
            else if (fd >= 0)
                ::close(fd);
        }
        out.push_back({directory_ + "/" + name, std::move(*manifest), bytes});
    }
    ::closedir(store);
    cache_ = std::move(seen); // recordings gone since the last listing leave the cache with it
    return out;
}

std::optional<RecordingManifest>
RecordingStore::listedManifest(int storeFd, const std::string& name,
                               std::map<std::string, CachedManifest>& seen) const {
    const auto relative = name + "/" + manifestName;
    const auto path = directory_ + "/" + relative;
    struct stat info {};
    if (::fstatat(storeFd, relative.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // Taken before the text is read. Should the file be replaced in between, the new text is kept
    // under the old stamp, and the next listing sees the mismatch and decodes again.
    const FileStamp stamp{static_cast<std::uint64_t>(info.st_ino), static_cast<std::uint64_t>(info.st_size),
                          info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec,
                          info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec};
    // The map node moves from cache_ to seen without copying the manifest; the one copy made is
    // the return value.
    if (const auto cached = cache_.find(name); cached != cache_.end() && cached->second.stamp == stamp)
        return seen.insert(cache_.extract(cached)).position->second.manifest;
    const auto text = readTextFile(path);
    if (!text)
        return std::nullopt;
    try {
        auto manifest = RecordingManifest::decode(*text);
        // Only a successful decode is remembered, so a broken manifest is read again, and warned
        // about again, at each listing.
        seen[name] = CachedManifest{stamp, manifest};
        return manifest;
    } catch (const std::exception& failure) {
        log_->warn("{} does not parse ({}); skipping", path, failure.what());
        return std::nullopt;
    }
}

std::vector<RecordingManifest> RecordingStore::manifests() {
    std::lock_guard lock(mutex_);
    std::vector<RecordingManifest> out;
    for (auto& entry : entries(false))
        out.push_back(std::move(entry.manifest));
    std::stable_sort(out.begin(), out.end(), [](const RecordingManifest& a, const RecordingManifest& b) {
        return a.startedAtNs > b.startedAtNs;
    });
    return out;
}

// Takes no lock itself. localPath and deleteRecording call this and not manifest(), which would
// lock the same non-recursive mutex a second time.
std::optional<RecordingManifest> RecordingStore::readManifest(std::string_view jobID) const {
    if (!engine::JobID::fromString(jobID))
        return std::nullopt;
    const auto text = readTextFile(directory_ + "/" + std::string(jobID) + "/" + manifestName);
    if (!text)
        return std::nullopt;
    try {
        return RecordingManifest::decode(*text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<RecordingManifest> RecordingStore::manifest(std::string_view jobID) {
    std::lock_guard lock(mutex_);
    return readManifest(jobID);
}

std::optional<std::string> RecordingStore::localPath(std::string_view jobID,
                                                     std::optional<std::int64_t> part) {
    std::lock_guard lock(mutex_);
    const auto manifest = readManifest(jobID);
    if (!manifest)
        return std::nullopt;
    const auto recording = directory_ + "/" + std::string(jobID);
    if (!part)
        return recording;
    const auto* found = manifest->findPart(*part);
    // The name comes from the manifest on disk: "1.wav" is joined to the path, while "../1.wav"
    // gives nothing. Whether the part file exists is not looked up.
    if (found == nullptr || !isBareFileName(found->file))
        return std::nullopt;
    return recording + "/" + found->file;
}

std::optional<std::uint64_t> RecordingStore::deleteRecording(std::string_view jobID, std::string_view by) {
    std::lock_guard lock(mutex_);
    if (!readManifest(jobID))
        return std::nullopt;
    const auto path = directory_ + "/" + std::string(jobID);
    // Measured before the removal, as nothing is left to measure afterwards.
    const auto bytes = size(path);
    std::error_code error;
    fs::remove_all(path, error);
    // remove_all may have deleted some items before it failed, so a throw does not mean that the
    // recording is still whole.
    if (error)
        throw fs::filesystem_error("could not remove " + path, path, error);
    log_->info("deleted {}: {} bytes, asked by {}", path, bytes, by.empty() ? "an unnamed client" : by);
    return bytes;
}

std::uint64_t RecordingStore::size(const std::string& path) noexcept {
    DIR* directory = ::opendir(path.c_str());
    return directory == nullptr ? 0 : sizeOf(directory);
}

// The endings are case-sensitive and must come last: "a.wav" passes, "a.WAV" and "a.wav.json" do
// not.
bool RecordingStore::isPartFileName(std::string_view name) noexcept {
    return isBareFileName(name) && (name.ends_with(".wav") || name.ends_with(".cf32"));
}

// An empty name would lead back to the recording directory itself. A NUL is refused because C file
// calls stop at it, so the path they open would be shorter than the name checked here.
bool RecordingStore::isBareFileName(std::string_view name) noexcept {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

} // namespace corvane::server
