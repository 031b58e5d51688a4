#pragma once

#include <optional>

#include "CorvaneServer/Decoders/DecoderRegistry.hpp"

namespace corvane::v1 {
class SetCredentialRequest;
} // namespace corvane::v1

namespace corvane::engine {
class EngineError;
} // namespace corvane::engine

namespace corvane::server {

class PluginCredentials;

// Why a decoder naming a provider may not be handed its key: its program lies outside its own
// directory and the install tree's programs, where anyone's manifest could point it. None when it may.
std::optional<engine::EngineError> keyRefusal(const DecoderRegistry::Installed& installed);

// The key a decoder's plug-in is handed at its start: none when its manifest names no provider. Each
// hand-over is logged, without the key. Throws the refusal above, the credential store's EngineError,
// or CREDENTIAL_MISSING for the provider when there is no store or the store fails otherwise.
std::optional<v1::SetCredentialRequest> pluginKey(const DecoderRegistry::Installed& installed,
                                                  PluginCredentials* credentials);

} // namespace corvane::server
