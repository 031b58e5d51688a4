#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "CorvaneServer/Decoders/DecoderRegistry.hpp"

namespace corvane::v1 {
class DecodeRecord;
} // namespace corvane::v1

namespace corvane::engine {
class EngineError;
} // namespace corvane::engine

namespace corvane::server {

class PluginCredentials;
class PluginProcess;

// The plug-in's word for an outside service's refusal for now: the job may try again later.
inline constexpr std::int32_t kProviderRefused = 75;
// Its word for a key (or the key's endpoint) the provider will not take: every retry is refused too.
inline constexpr std::int32_t kKeyRejected = 77;

// The longest a runner's cycle goes without its deadlines, and how long records are still read once a
// plug-in's exit status is in.
inline constexpr std::chrono::milliseconds kPluginSlice{200};
inline constexpr std::chrono::milliseconds kRecordsAfterExit{1000};

// How one run of a plug-in ended.
struct PluginExit {
    std::int32_t status = 0;
    // Read only for the statuses whose reason is on standard error (75 and 77).
    std::optional<std::string> lastErrorLine;
};

// waitOutPluginRun, then for 75 and 77 the plug-in's last standard-error line, waiting up to 1 s.
PluginExit waitOutPluginExit(PluginProcess& plugin, const std::stop_token& stop,
                             const std::function<void(v1::DecodeRecord)>& emit, const std::function<void()>& tick,
                             std::chrono::milliseconds slice, std::chrono::milliseconds afterExit);

// The provider a decoder's refusals are told for: the one it takes a key from, else its own name.
const std::string& refusingProvider(const DecoderRegistry::Installed& installed);

// `text` with the decoder's key in none of its forms; as it is when the decoder takes no key or the
// key cannot be read.
std::string withoutKey(const DecoderRegistry::Installed& installed, PluginCredentials* credentials,
                       const std::string& text);

// What a status 77 ends the job with: CREDENTIAL_REJECTED for the provider, in the plug-in's own
// words without the key.
engine::EngineError keyRejection(const DecoderRegistry::Installed& installed, PluginCredentials* credentials,
                                 const PluginExit& exit);

} // namespace corvane::server
