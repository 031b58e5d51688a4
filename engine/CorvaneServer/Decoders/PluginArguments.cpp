/*
 * Copies the manifest's args and puts the speech model before them when the credential store names
 * one.
 */
#include "CorvaneServer/Decoders/PluginArguments.hpp"

#include "CorvaneServer/Decoders/PluginCredentials.hpp"
#include "corvane/v1/decode.pb.h"

namespace corvane::server {

std::vector<std::string> pluginArguments(const v1::DecoderManifest& manifest,
                                         PluginCredentials* credentials) {
    std::vector<std::string> args(manifest.args().begin(), manifest.args().end());
    if (manifest.credential_provider().empty() || credentials == nullptr) {
        return args;
    }
    // Only the speech feature chooses a model, whatever the decoder.
    const auto model = credentials->speechModel(manifest.credential_provider());
    if (!model || model->empty()) {
        return args;
    }
    // With args {"--rate", "8"} and model "m1" the result is {"--model", "m1", "--rate", "8"}; a
    // model containing spaces stays one argument.
    args.insert(args.begin(), {"--model", *model});
    return args;
}

} // namespace corvane::server
