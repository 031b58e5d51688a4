/*
 * Decides whether a decoder's program may have a provider's key and fetches it from the credential
 * store. pluginKey runs the keyRefusal check before it asks the store, so a refused program's key
 * is not even read.
 */
#include "CorvaneServer/Decoders/PluginKey.hpp"

#include <exception>

#include <spdlog/logger.h>

#include "CorvaneServer/Decoders/PluginCredentials.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "corvane/v1/ai.pb.h"
#include "corvane/v1/decode.pb.h"

namespace corvane::server {

std::optional<engine::EngineError> keyRefusal(const DecoderRegistry::Installed& installed) {
    const v1::DecoderManifest& manifest = installed.manifest;
    // A decoder that names no provider has nothing to be refused, wherever its program lies.
    if (manifest.credential_provider().empty() || installed.ownProgram)
        return std::nullopt;
    return engine::EngineError::failedPrecondition(
        manifest.name() + " asks for the " + manifest.credential_provider() + " key, but its program " +
            installed.executablePath +
            " lies outside its decoder directory; keys go only to a decoder's own program",
        manifest.name());
}

std::optional<v1::SetCredentialRequest> pluginKey(const DecoderRegistry::Installed& installed,
                                                  PluginCredentials* credentials) {
    const std::string& provider = installed.manifest.credential_provider();
    if (provider.empty())
        return std::nullopt;
    if (auto refusal = keyRefusal(installed))
        throw *refusal;
    // Reached only when a key is needed, so a missing store is an error here and not "no key".
    if (!credentials)
        throw engine::EngineError::credentialMissing(provider);
    std::optional<v1::SetCredentialRequest> key;
    try {
        key = credentials->pluginCredential(provider);
    } catch (const engine::EngineError&) {
        // Rethrown as it is, so that the store's own code and text reach the caller; other
        // exceptions become CREDENTIAL_MISSING below.
        throw;
    } catch (const std::exception&) {
        throw engine::EngineError::credentialMissing(provider);
    }
    // Logged only once the store has given the key, and before the caller writes it to the
    // plug-in.
    engine::logger("corvane.jobs.decode")
        ->info("handing the {} key to {} ({})", provider, installed.manifest.name(),
               installed.executablePath);
    return key;
}

} // namespace corvane::server
