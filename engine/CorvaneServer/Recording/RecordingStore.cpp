#include "CorvaneServer/Recording/RecordingStore.hpp"

#include <algorithm>
#include <filesystem>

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

std::vector<RecordingStore::Entry> RecordingStore::entries(bool measure) const {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());

    std::vector<Entry> out;
    for (const auto& name : names) {
        const auto directory = directory_ + "/" + name;
        const auto path = directory + "/" + manifestName;
        const auto text = readTextFile(path);
        if (!text)
            continue; // a stray file or a directory without a manifest is not a recording
        try {
            out.push_back({directory, RecordingManifest::decode(*text), measure ? size(directory) : 0});
        } catch (const std::exception& failure) {
            log_->warn("{} does not parse ({}); skipping", path, failure.what());
        }
    }
    return out;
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
    if (found == nullptr || !isBareFileName(found->file))
        return std::nullopt;
    return recording + "/" + found->file;
}

std::optional<std::uint64_t> RecordingStore::deleteRecording(std::string_view jobID, std::string_view by) {
    std::lock_guard lock(mutex_);
    if (!readManifest(jobID))
        return std::nullopt;
    const auto path = directory_ + "/" + std::string(jobID);
    const auto bytes = size(path);
    std::error_code error;
    fs::remove_all(path, error);
    if (error)
        throw fs::filesystem_error("could not remove " + path, path, error);
    log_->info("deleted {}: {} bytes, asked by {}", path, bytes, by.empty() ? "an unnamed client" : by);
    return bytes;
}

std::uint64_t RecordingStore::size(const std::string& path) noexcept {
    std::uint64_t total = 0;
    std::error_code error;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        // The item's own size (a subdirectory is not descended into, a link not followed).
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) == 0 && info.st_size > 0)
            total += static_cast<std::uint64_t>(info.st_size);
    }
    return total;
}

bool RecordingStore::isPartFileName(std::string_view name) noexcept {
    return isBareFileName(name) && (name.ends_with(".wav") || name.ends_with(".cf32"));
}

bool RecordingStore::isBareFileName(std::string_view name) noexcept {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

} // namespace corvane::server
