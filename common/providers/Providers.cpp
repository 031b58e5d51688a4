/*
 * Answers which provider serves which feature, and words the advice for the user, from one
 * constant table. DefaultModel is the core test: a non-empty model means the provider serves the
 * feature, and the lists, hints and refusals build on it. For speech, FeatureProviders also counts
 * what the given decoders bring. ChooseCommand falls back to AddCommand, and missingModelMessage
 * picks its sentence from the command it gets back.
 */
#include "common/providers/Providers.hpp"

#include <algorithm>

namespace corvane::tools {

const std::vector<ProviderDefault>& ProviderDefaults() {
    // Built once and never changed, so the pointers providerDefault hands out stay valid while the
    // program runs.
    static const std::vector<ProviderDefault> table = {
        {"openai", {{"assistant", "gpt-5"}, {"speech", "whisper-1"}}},
        {"anthropic", {{"assistant", "claude-sonnet-5-5"}}},
    };
    return table;
}

const std::vector<std::string>& AIFeatures() {
    static const std::vector<std::string> features = {"assistant", "speech"};
    return features;
}

const ProviderDefault* providerDefault(const std::string& provider) {
    for (const auto& p : ProviderDefaults()) {
        if (p.Provider == provider) {
            return &p;
        }
    }
    return nullptr;
}

bool IsKnownProvider(const std::string& provider) {
    return providerDefault(provider) != nullptr;
}

std::string DefaultModel(const std::string& provider, const std::string& feature) {
    if (const auto* p = providerDefault(provider)) {
        for (const auto& [f, model] : p->Models) {
            if (f == feature) {
                return model;
            }
        }
    }
    // Empty covers both an unknown provider and a known one without that feature.
    return "";
}

bool IsAIFeature(const std::string& word) {
    const auto& f = AIFeatures();
    return std::find(f.begin(), f.end(), word) != f.end();
}

std::vector<std::string> TableFeatures(const std::string& provider) {
    std::vector<std::string> out;
    for (const auto& f : AIFeatures()) {
        if (!DefaultModel(provider, f).empty()) {
            out.push_back(f);
        }
    }
    return out;
}

std::string FeatureWords(const std::string& feature) {
    return feature == "assistant" ? "the assistant" : feature;
}

std::vector<std::string> FeatureProviders(const std::string& feature,
                                          const std::vector<v1::DecoderManifest>& decoders) {
    std::vector<std::string> out;
    for (const auto& p : ProviderDefaults()) {
        if (!DefaultModel(p.Provider, feature).empty()) {
            out.push_back(p.Provider);
        }
    }
    if (feature == "speech") {
        for (const auto& d : decoders) {
            const std::string& cp = d.credential_provider();
            // Only a decoder that takes segmented input and names a credential provider counts;
            // the find keeps a provider of several decoders, or one already in the table, from
            // being listed twice.
            if (!cp.empty() && d.input().mode() == v1::SEGMENTED &&
                std::find(out.begin(), out.end(), cp) == out.end()) {
                out.push_back(cp);
            }
        }
    }
    return out;
}

std::string ChooseCommand(const std::string& feature, const std::vector<v1::Credential>& keys) {
    // Table order outside, keys inside: with keys for anthropic and then openai, the hint still
    // names openai.
    for (const auto& p : ProviderDefaults()) {
        if (DefaultModel(p.Provider, feature).empty()) {
            continue;
        }
        for (const auto& k : keys) {
            if (k.provider() == p.Provider) {
                return "corv ai use " + feature + " " + p.Provider;
            }
        }
    }
    if (feature == "assistant") {
        for (const auto& k : keys) {
            // A provider outside the table has no default model, so it needs an endpoint, and the
            // command leaves the model for the user to fill in.
            if (!IsKnownProvider(k.provider()) && !k.endpoint().empty()) {
                return "corv ai use assistant " + k.provider() + " <model>";
            }
        }
    }
    return AddCommand(feature);
}

std::string AddCommand(const std::string& feature) {
    // No decoders are passed, so a hint to add a key names table providers alone.
    const auto providers = FeatureProviders(feature, {});
    if (providers.empty()) {
        return "corv ai add <provider>";
    }
    std::string out = "corv ai add " + providers.front();
    if (providers.size() > 1) {
        out += " (or ";
        for (size_t i = 1; i < providers.size(); ++i) {
            // Three providers a, b and c would read "corv ai add a (or b, or c)".
            out += (i > 1 ? ", or " : "") + providers[i];
        }
        out += ")";
    }
    return out;
}

std::string missingModelMessage(const std::string& feature, const std::vector<v1::Credential>& keys) {
    const std::string command = ChooseCommand(feature, keys);
    // Tests for a prefix of the text ChooseCommand words, so a rewording there must be made here
    // too, or the message claims that no key is set.
    if (command.rfind("corv ai use ", 0) == 0) {
        return "no model is chosen for " + FeatureWords(feature) + "; choose one with " + command;
    }
    return "no model is chosen for " + FeatureWords(feature) +
           ", and no key is set for a provider that serves it; add one with " + command;
}

std::string joinAnd(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += i + 1 == items.size() ? " and " : ", ";
        }
        out += items[i];
    }
    return out;
}

std::optional<std::string> refusal(const std::string& feature, const std::string& provider,
                                   const v1::Credential* key,
                                   const std::vector<v1::DecoderManifest>& decoders) {
    const auto serving = FeatureProviders(feature, decoders);
    if (std::find(serving.begin(), serving.end(), provider) != serving.end()) {
        return std::nullopt;
    }
    if (feature != "assistant" || IsKnownProvider(provider)) {
        if (serving.empty()) {
            return provider + " does not serve " + FeatureWords(feature) + ", and no provider does";
        }
        return provider + " does not serve " + FeatureWords(feature) + "; " + joinAnd(serving) +
               (serving.size() == 1 ? " does" : " do") + ": corv ai use " + feature + " " + serving.front();
    }
    // Only the assistant with a provider outside the table gets here. A null key passes, so a
    // choice made before any key is stored is not refused.
    if (key != nullptr && key->endpoint().empty()) {
        return provider +
               " serves the assistant only as an OpenAI-compatible server, and its key names no "
               "endpoint; add it again with corv ai add " +
               provider + " --endpoint <url>";
    }
    return std::nullopt;
}

} // namespace corvane::tools
