#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneDaemon/RTLTCPEndpoints.hpp"
#include "CorvaneServer/AI/ConversationTiming.hpp"
#include "CorvaneServer/AI/SecretsKind.hpp"
#include "CorvaneServer/ProgramLocator.hpp"

namespace corvane::server {
class SecretStore;
}

namespace corvane::daemon {

// Everything a Daemon is built from. The path defaults are the platform's, computed when the value is
// made; the command fills in what its options say.
struct DaemonConfig {
    static constexpr std::uint64_t defaultPresenceGraceNs = 5'000'000'000ULL;
    static constexpr std::uint64_t defaultStoreCapBytes = 2'147'483'648ULL; // 2 GiB
    static constexpr std::uint32_t defaultStoreAgeDays = 90;
    static constexpr std::uint64_t defaultRecordingsCapBytes = 21'474'836'480ULL; // 20 GiB
    static constexpr std::uint64_t defaultUnreadStreamMs = 10'000;
    static constexpr std::uint64_t maxUnreadStreamMs = 86'400'000; // a day

    DaemonConfig(std::string socketPath, std::optional<std::string> pidfile, std::string version);

    std::string socketPath;
    std::optional<std::string> pidfile;
    std::int64_t pollMs = 1000;
    bool enumerateHardware = true;
    std::uint64_t presenceGraceNs = defaultPresenceGraceNs;
    std::optional<std::string> registryPersistPath;
    std::vector<RTLTCPEndpoint> rtltcp;
    std::optional<std::string> devicesPath; // none: "devices.json" beside the socket
    std::vector<std::string> decoderSearchPath;
    std::string storePath;
    std::uint64_t storeCapBytes = defaultStoreCapBytes;
    std::uint32_t storeAgeDays = defaultStoreAgeDays;
    std::string recordingsPath;
    std::uint64_t recordingsCapBytes = defaultRecordingsCapBytes;
    std::uint32_t recordingsAgeDays = 0;
    std::string dataPath;
    // The key store kind; none falls back to CORVANE_SECRETS, then to the key file.
    std::optional<server::SecretsKind> secrets;
    // A ready-made key store wins over the kind (tests).
    std::shared_ptr<server::SecretStore> secretStore;
    std::optional<std::string> corvPath;
    server::ProgramLocator programLocator;
    server::ConversationTiming conversationTiming;
    std::uint32_t fileScanDwellMs = 0;
    // How many times its file's rate a file radio plays at.
    double fileSpeed = 1.0;
    // How long a bulk stream nobody reads stays open before it is closed.
    std::uint64_t unreadStreamMs = defaultUnreadStreamMs;
    std::string version;
};

} // namespace corvane::daemon
