#include "CorvaneServer/Decoders/PluginKey.hpp"

#include <exception>

#include "CorvaneServer/Decoders/PluginCredentials.hpp"
#include "EngineCore/EngineError.hpp"
#include "corvane/v1/ai.pb.h"
#include "corvane/v1/decode.pb.h"

namespace corvane::server {

std::optional<v1::SetCredentialRequest> pluginKey(const v1::DecoderManifest& manifest,
                                                  PluginCredentials* credentials) {
    const std::string& provider = manifest.credential_provider();
    if (provider.empty())
        return std::nullopt;
    if (!credentials)
        throw engine::EngineError::credentialMissing(provider);
    try {
        return credentials->pluginCredential(provider);
    } catch (const engine::EngineError&) {
        throw;
    } catch (const std::exception&) {
        throw engine::EngineError::credentialMissing(provider);
    }
}

} // namespace corvane::server
