#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

namespace corvane::v1 {
class DecoderManifest;
} // namespace corvane::v1

namespace corvane::tools::plugin {

// The manifest in the proto3 JSON mapping (lowerCamelCase names, enums by name, defaults left
// out), indented by two spaces in field order, with a final newline. Throws std::runtime_error
// when it cannot be encoded.
std::string manifestJson(const v1::DecoderManifest& manifest);

// Appends one field hint; type is a FieldType number.
void addFieldHint(v1::DecoderManifest& manifest, const char* name, int type, const char* unit,
                  const char* description);

// What every NFM audio decoder's manifest states: the channels to tune (the first is a job's
// default), the bandwidth, NFM with the gain left as it is, continuous audio from `tap` (an AudioTap
// number), and records among the outputs.
void setNfmAudioRecipe(v1::DecoderManifest& manifest, std::initializer_list<std::uint64_t> frequenciesHz,
                       std::uint32_t bandwidthHz, int tap);

// When an argument after the program name is exactly "--manifest" or "-manifest": prints the
// manifest on `out` and gives the exit status (0, or 1 with "manifest: <reason>" on `err`).
// Absent otherwise; standard input is never read.
std::optional<int> handleManifestFlag(int argc, char** argv, const v1::DecoderManifest& manifest, int out = 1,
                                      int err = 2);

} // namespace corvane::tools::plugin
