// The AI providers corvaned and corv both know, and the advice worded from that table. Links only the
// corvane.v1 messages, so the daemon and the terminal tool share it without depending on each other.
#pragma once

#include <corvane/v1/ai.pb.h>
#include <corvane/v1/decode.pb.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::tools {

namespace v1 = corvane::v1;

// One built-in AI provider and its default model per feature.
struct ProviderDefault {
    std::string Provider;
    std::vector<std::pair<std::string, std::string>> Models; // feature -> default model
};

// The built-in table, in the order that decides which provider a hint names first.
const std::vector<ProviderDefault>& ProviderDefaults();
// "assistant", "speech".
const std::vector<std::string>& AIFeatures();

const ProviderDefault* providerDefault(const std::string& provider);
bool IsKnownProvider(const std::string& provider);
std::string DefaultModel(const std::string& provider, const std::string& feature);
bool IsAIFeature(const std::string& word);
std::vector<std::string> TableFeatures(const std::string& provider);
// "the assistant" for "assistant"; any other feature as it is.
std::string FeatureWords(const std::string& feature);
// The table's providers of the feature, then (for "speech") the credential providers of segmented
// decoders.
std::vector<std::string> FeatureProviders(const std::string& feature,
                                          const std::vector<v1::DecoderManifest>& decoders);
// "corv ai use ..." when a stored key already serves the feature, else AddCommand(feature).
std::string ChooseCommand(const std::string& feature, const std::vector<v1::Credential>& keys);
// "corv ai add ..." naming the providers that serve the feature.
std::string AddCommand(const std::string& feature);
// "no model is chosen for ..." with the command that helps next.
std::string missingModelMessage(const std::string& feature, const std::vector<v1::Credential>& keys);
// "a", "a and b", "a, b and c".
std::string joinAnd(const std::vector<std::string>& items);
// Why `provider` cannot serve the feature, none when the choice can work. `key` is the provider's
// stored entry, if any: a provider the table does not know serves the assistant only through an
// endpoint.
std::optional<std::string> refusal(const std::string& feature, const std::string& provider,
                                   const v1::Credential* key,
                                   const std::vector<v1::DecoderManifest>& decoders);

} // namespace corvane::tools
