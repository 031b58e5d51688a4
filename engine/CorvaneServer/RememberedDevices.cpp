/*
 * Keeps a list of host and port pairs in memory and mirrors it to a JSON file. Each public list
 * operation takes the mutex and calls loadLocked before touching the list, so the *Locked methods
 * rely on the caller holding the lock. A change then goes through writeLocked, which creates the
 * directory, moves a damaged file aside and replaces the file with the encoded list, in that
 * order. The damaged_ flag links the two halves: loading sets it, and the next write acts on it.
 */
#include "CorvaneServer/RememberedDevices.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "CorvaneServer/PrivateDirectory.hpp"
#include "EngineCore/Logging.hpp"
#include "common/AtomicFile.hpp"

namespace corvane::server {

namespace {

using nlohmann::json;

// A port may be written as an integer or as a whole float: 1234 and 1234.0 both give 1234, while
// 1234.5, -1, 65536 and "1234" give none. Zero is accepted here.
std::optional<std::uint16_t> portOf(const json& value) {
    if (value.is_number_unsigned() || value.is_number_integer()) {
        auto port = value.get<std::int64_t>();
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > 65535)
            return std::nullopt;
        if (port >= 0 && port <= 65535)
            return static_cast<std::uint16_t>(port);
        return std::nullopt;
    }
    if (value.is_number_float()) {
        double port = value.get<double>();
        // The range test must hold before the cast, since converting an out-of-range double to an
        // integer is undefined.
        if (port >= 0 && port <= 65535 && std::floor(port) == port)
            return static_cast<std::uint16_t>(port);
    }
    return std::nullopt;
}

// The endpoints of a device list, or none when the text is not one.
std::optional<std::vector<RememberedEndpoint>> decode(const std::string& text) {
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // test catches.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    auto list = doc.find("rtl_tcp");
    if (list == doc.end() || !list->is_array())
        return std::nullopt;
    std::vector<RememberedEndpoint> endpoints;
    // One bad entry refuses the whole list. The caller then treats the file as damaged and keeps
    // it, instead of silently losing that entry at the next rewrite.
    for (const json& entry : *list) {
        if (!entry.is_object())
            return std::nullopt;
        auto host = entry.find("host");
        auto port = entry.find("port");
        if (host == entry.end() || !host->is_string() || port == entry.end())
            return std::nullopt;
        auto number = portOf(*port);
        if (!number)
            return std::nullopt;
        endpoints.push_back({host->get<std::string>(), *number});
    }
    return endpoints;
}

// One endpoint gives {"rtl_tcp": [{"host": "alpha", "port": 1234}]}, spread over indented lines.
// Bytes in a host that are not UTF-8 are written as U+FFFD, because dump would otherwise throw.
std::string encode(const std::vector<RememberedEndpoint>& endpoints) {
    json list = json::array();
    for (const RememberedEndpoint& endpoint : endpoints)
        list.push_back({{"host", endpoint.host}, {"port", endpoint.port}});
    json doc = {{"rtl_tcp", std::move(list)}};
    // nlohmann objects keep their keys sorted, so this is the sorted, pretty form.
    return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// A reader sees the old file or the new one, and the new one survives a crash once this returns.
std::error_code replaceAtomically(const std::string& path, const std::string& data) {
    common::AtomicWriteOptions options;
    options.mode = 0600;
    // The temporary file sits beside the target, so both are on the same file system.
    options.temporaryPattern = path + ".tmp.XXXXXX";
    if (const auto failure = common::writeFileAtomically(path, data, options))
        return std::error_code(failure->error, std::generic_category());
    return {};
}

} // namespace

RememberedDevices::RememberedDevices(std::string path)
    : path_(std::move(path)), log_(engine::logger("corvane.devices")) {}

std::vector<RememberedDevices::Endpoint> RememberedDevices::list() {
    std::lock_guard lock(mutex_);
    loadLocked();
    return endpoints_;
}

void RememberedDevices::remember(const Endpoint& endpoint) {
    std::lock_guard lock(mutex_);
    loadLocked();
    if (std::find(endpoints_.begin(), endpoints_.end(), endpoint) != endpoints_.end())
        return;
    endpoints_.push_back(endpoint);
    writeLocked();
}

void RememberedDevices::forget(const Endpoint& endpoint) {
    std::lock_guard lock(mutex_);
    loadLocked();
    // std::remove shifts the kept entries forward in their order and returns the new end; an
    // unchanged end means nothing matched, and the file is left untouched.
    auto kept = std::remove(endpoints_.begin(), endpoints_.end(), endpoint);
    if (kept == endpoints_.end())
        return;
    endpoints_.erase(kept, endpoints_.end());
    writeLocked();
}

void RememberedDevices::loadLocked() {
    if (loaded_)
        return;
    // Set before reading, so a failed read is not tried again and cannot later replace changes
    // made in memory.
    loaded_ = true;
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        // Saved at once, because the stat call below may overwrite errno.
        int code = errno;
        struct stat info {};
        if (code != ENOENT && ::stat(path_.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            // There but unreadable: what it holds is unknown, so it is kept rather than overwritten.
            log_->warn("cannot read {}: {}; starting with none", path_, std::strerror(code));
            damaged_ = true;
        }
        return;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        log_->warn("cannot read {}; starting with none", path_);
        damaged_ = true;
        return;
    }
    if (auto endpoints = decode(text)) {
        endpoints_ = std::move(*endpoints);
        return;
    }
    log_->warn("{} is not a device list; starting with none", path_);
    damaged_ = true;
}

// Returns true when the write may go ahead. On false damaged_ stays set, so the next write tries
// the move again.
bool RememberedDevices::setDamagedFileAsideLocked() {
    if (!damaged_)
        return true;
    const std::string aside = path_ + ".bad";
    struct stat info {};
    // lstat looks at the path itself, so a symbolic link does not count as a regular file and is
    // not renamed.
    if (::lstat(path_.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        damaged_ = false; // gone meanwhile, or not a file a rename could keep
        return true;
    }
    // rename replaces an existing ".bad" file, so only the latest damaged one is kept.
    if (::rename(path_.c_str(), aside.c_str()) != 0) {
        log_->error("cannot write {}: cannot keep the damaged file as {}: {}", path_, aside,
                    std::strerror(errno));
        return false;
    }
    damaged_ = false;
    log_->info("kept the damaged {} as {}", path_, aside);
    return true;
}

void RememberedDevices::writeLocked() {
    if (auto error = createPrivateDirectories(parentDirectory(path_))) {
        log_->error("cannot write {}: {}", path_, error.message());
        return;
    }
    if (!setDamagedFileAsideLocked())
        return;
    if (auto error = replaceAtomically(path_, encode(endpoints_)))
        log_->error("cannot write {}: {}", path_, error.message());
}

} // namespace corvane::server
