#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "pkg/decoders/speech/Engine.hpp"

namespace corvane::tools::speech {

inline constexpr const char* kOpenAIDefaultHost = "api.openai.com";
inline constexpr const char* kOpenAIDefaultBase = "https://api.openai.com";
// The largest WAV a call takes.
inline constexpr std::uint64_t kMaxWavBytes = 26214400;
// The most reply bytes read.
inline constexpr std::size_t kMaxReplyBytes = 4194304;

// A call's time limit: `base` plus one second for every whole 262,144 bytes of the form body, at
// most 300 s.
std::chrono::milliseconds callTimeLimit(std::size_t formBytes,
                                        std::chrono::milliseconds base = std::chrono::seconds(60));

// The multipart body's size as libcurl writes it for this WAV and these field values.
std::size_t formBytes(std::size_t wavBytes, const std::string& model, const std::string& format,
                      const std::string& language, const std::string& prompt);

// The "openai" engine on the key handed over: an over as WAV to <base>/v1/audio/transcriptions.
// No key, or an endpoint that fails its checks, is an error with exit 77. `baseLimit` is the
// time limit before the allowance for the upload's size.
EngineOrError makeOpenAI(const EngineConfig& config, const v1::SetCredentialRequest* key,
                         std::chrono::milliseconds baseLimit = std::chrono::seconds(60));

} // namespace corvane::tools::speech
