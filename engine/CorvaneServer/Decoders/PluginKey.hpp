#pragma once

#include <optional>

namespace corvane::v1 {
class DecoderManifest;
class SetCredentialRequest;
} // namespace corvane::v1

namespace corvane::server {

class PluginCredentials;

// The key a decoder's plug-in is handed at its start: none when its manifest names no provider.
// Throws the credential store's EngineError, or CREDENTIAL_MISSING for the provider when there is no
// store or the store fails otherwise.
std::optional<v1::SetCredentialRequest> pluginKey(const v1::DecoderManifest& manifest,
                                                  PluginCredentials* credentials);

} // namespace corvane::server
