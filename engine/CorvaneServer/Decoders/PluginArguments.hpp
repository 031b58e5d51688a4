#pragma once

#include <string>
#include <vector>

namespace corvane::v1 {
class DecoderManifest;
} // namespace corvane::v1

namespace corvane::server {

class PluginCredentials;

// The plug-in's command line after its name: the manifest's args, led by "--model <model>" when
// the manifest names a credential provider whose speech feature has a model set. `credentials`
// may be null (a daemon without a credential store).
std::vector<std::string> pluginArguments(const v1::DecoderManifest& manifest, PluginCredentials* credentials);

} // namespace corvane::server
