/*
 * Keeps one table from engine name to constructor function, and answers the name list, the name
 * check and the construction from it, so the three cannot disagree.
 */
#include <map>

#include "pkg/decoders/speech/Engine.hpp"
#include "pkg/decoders/speech/OpenAI.hpp"
#include "pkg/decoders/speech/Scripted.hpp"

namespace corvane::tools::speech {

namespace {

using Constructor = EngineOrError (*)(const EngineConfig&, const v1::SetCredentialRequest*);

// Built on the first call, which C++ makes thread-safe for a local static. The map's ordering is
// what sorts the names in engineNames.
const std::map<std::string, Constructor>& registry() {
    static const std::map<std::string, Constructor> engines = {
        {"openai", [](const EngineConfig& c, const v1::SetCredentialRequest* key) { return makeOpenAI(c, key); }},
        {"scripted",
         [](const EngineConfig& c, const v1::SetCredentialRequest*) -> EngineOrError {
             // The key parameter is ignored, so this engine can be made when none was handed over.
             return std::make_unique<ScriptedEngine>(c);
         }},
    };
    return engines;
}

} // namespace

std::string engineNames() {
    std::string out;
    for (const auto& [name, make] : registry()) {
        out += (out.empty() ? "" : ", ") + name;
    }
    return out;
}

bool knownEngine(const std::string& name) {
    return registry().contains(name);
}

EngineOrError makeEngine(const std::string& name, const EngineConfig& config, const v1::SetCredentialRequest* key) {
    const auto it = registry().find(name);
    if (it == registry().end()) {
        // This status is 1, whereas parseCommandLine reports the same mistake as a usage error, 2.
        return EngineError{1, "no engine " + name + "; the engines are: " + engineNames()};
    }
    return it->second(config, key);
}

} // namespace corvane::tools::speech
