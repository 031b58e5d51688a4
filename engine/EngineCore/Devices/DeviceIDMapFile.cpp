#include "EngineCore/Devices/DeviceIDMapFile.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "common/AtomicFile.hpp"
#include "common/PrivateDirectory.hpp"

namespace corvane::engine {

DeviceIDMapFile::DeviceIDMapFile(std::string path) : path_(std::move(path)) {}

DeviceIDMap DeviceIDMapFile::read() {
    badReason_.reset();
    std::error_code error;
    auto status = std::filesystem::status(path_, error);
    if (!std::filesystem::is_regular_file(status))
        return {}; // missing (or not a file, which no write can replace anyway)
    std::ifstream in(path_, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        // Present but unreadable: the first write must not replace what we could not look at.
        badReason_ = "the file could not be read";
        return {};
    }
    try {
        return DeviceIDMap::decode(text);
    } catch (const EngineError& bad) {
        badReason_ = bad.message();
        return {};
    }
}

bool DeviceIDMapFile::setBadFileAside() {
    if (!badReason_)
        return true;
    std::string aside = path_ + ".bad";
    auto log = logger("corvane.registry");
    if (::rename(path_.c_str(), aside.c_str()) != 0 && errno != ENOENT) {
        int code = errno;
        log->warn("device-ID map {} does not decode ({}) and could not be kept as {} ({}); leaving it in "
                  "place, identifiers are not saved",
                  path_, *badReason_, aside, std::strerror(code));
        badReason_.reset();
        keepOut_ = true;
        return false;
    }
    log->warn("device-ID map {} does not decode ({}); kept it as {} and started a new map", path_,
              *badReason_, aside);
    badReason_.reset();
    return true;
}

bool DeviceIDMapFile::write(const DeviceIDMap& map) {
    if (keepOut_ || !setBadFileAside())
        return false;
    std::string data;
    try {
        data = map.encode();
    } catch (const EngineError&) {
        return false;
    }
    // The map names the user's radios: its directory is private like the daemon's others.
    const auto directory = std::filesystem::path(path_).parent_path();
    if (!directory.empty() && common::createPrivateDirectories(directory.string()))
        return false;
    // A reader never sees half a file, and the rename survives a crash once this returns.
    common::AtomicWriteOptions options;
    options.mode = 0600;
    options.temporaryPattern = path_ + ".tmp.XXXXXX";
    return !common::writeFileAtomically(path_, data, options);
}

} // namespace corvane::engine
