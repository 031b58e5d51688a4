/*
 * Collects how a plug-in's run ended and turns a rejected key into the error the job ends with.
 * waitOutPluginExit fetches the error line, and keyRejection then names the provider and passes
 * that line through withoutKey, so the key does not travel on in the message.
 */
#include "CorvaneServer/Decoders/PluginExit.hpp"

#include <exception>

#include "CorvaneServer/AI/Redaction.hpp"
#include "CorvaneServer/Decoders/PluginCredentials.hpp"
#include "CorvaneServer/Decoders/PluginProcess.hpp"
#include "CorvaneServer/Decoders/PluginRunWait.hpp"
#include "EngineCore/EngineError.hpp"
#include "corvane/v1/decode.pb.h"

namespace corvane::server {

namespace {

constexpr std::chrono::milliseconds kErrorLineWait{1000};

} // namespace

PluginExit waitOutPluginExit(PluginProcess& plugin, const std::stop_token& stop,
                             const std::function<void(v1::DecodeRecord)>& emit, const std::function<void()>& tick,
                             std::chrono::milliseconds slice, std::chrono::milliseconds afterExit) {
    PluginExit exit{waitOutPluginRun(plugin, stop, emit, tick, slice, afterExit), std::nullopt};
    // Other statuses skip this wait and leave lastErrorLine unset.
    if (exit.status == kProviderRefused || exit.status == kKeyRejected)
        exit.lastErrorLine = plugin.child()->lastErrorLine(kErrorLineWait);
    return exit;
}

// The result refers into `installed`, so it must not outlive it.
const std::string& refusingProvider(const DecoderRegistry::Installed& installed) {
    const v1::DecoderManifest& manifest = installed.manifest;
    return manifest.credential_provider().empty() ? manifest.name() : manifest.credential_provider();
}

std::string withoutKey(const DecoderRegistry::Installed& installed, PluginCredentials* credentials,
                       const std::string& text) {
    const std::string& provider = installed.manifest.credential_provider();
    if (provider.empty() || !credentials)
        return text;
    // A store failure must not replace the rejection being reported, so it is swallowed here.
    try {
        if (const auto key = credentials->secret(provider))
            return redacting(*key, text);
    } catch (const std::exception&) {
        // A key that cannot be read leaves the text as it is.
    }
    return text;
}

engine::EngineError keyRejection(const DecoderRegistry::Installed& installed, PluginCredentials* credentials,
                                 const PluginExit& exit) {
    // A missing line becomes "no reason given" before the key is taken out.
    return engine::EngineError::credentialRejected(
        refusingProvider(installed),
        withoutKey(installed, credentials, exit.lastErrorLine.value_or("no reason given")));
}

} // namespace corvane::server
