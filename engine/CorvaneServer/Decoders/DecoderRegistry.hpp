#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/v1/decode.pb.h"

namespace spdlog {
class logger;
} // namespace spdlog

namespace corvane::server {

class LoggedOnce;

// The installed decoder plug-ins: one manifest.json per decoder directory along an ordered search
// path. Nothing is cached: every scan reads the disk again, so a decoder copied in or removed is seen
// by the next listing or job start. A copy shares the memory of shadowing already logged.
class DecoderRegistry {
public:
    struct Installed {
        v1::DecoderManifest manifest;
        std::string directory;      // holds manifest.json; the plug-in's working directory
        std::string executablePath; // absolute, every link resolved
        // The program lies inside the decoder's directory or the install tree's programs: only such
        // a decoder is handed a provider's key.
        bool ownProgram = false;
    };

    // programDirectories : where a bare executable name is looked for before PATH; the install
    //                      tree's libexec/corvane beside each may also hold a decoder's program
    DecoderRegistry(std::vector<std::string> searchPath, std::vector<std::string> programDirectories);

    // The usable decoders in search order, names unique (the first met wins). Never throws: what
    // cannot be used is logged and left out.
    std::vector<Installed> scan() const;
    // The first decoder whose manifest name is exactly `name`; aliases are not consulted.
    std::optional<Installed> find(std::string_view name) const;

    const std::vector<std::string>& searchPath() const noexcept { return searchPath_; }

    // A manifest's JSON text, unknown keys ignored; none with the parser's reason in `error`.
    static std::optional<v1::DecoderManifest> parseManifest(std::string_view text, std::string& error);

private:
    std::vector<std::string> candidates(const std::string& root) const;
    std::optional<Installed> read(const std::string& directory) const;
    std::optional<std::string> resolve(const std::string& executable, const std::string& directory) const;
    bool ownProgram(const std::string& executablePath, const std::string& directory) const;
    // The reason `path` may not be trusted, when it is writable by others or owned by someone else.
    static std::optional<std::string> notPrivate(const std::string& manifestPath, const std::string& path);

    std::vector<std::string> searchPath_;
    std::vector<std::string> programDirectories_;
    std::vector<std::string> installRoots_; // libexec/corvane of the install trees, resolved
    std::shared_ptr<spdlog::logger> log_;
    std::shared_ptr<LoggedOnce> shadowsLogged_;
};

} // namespace corvane::server
