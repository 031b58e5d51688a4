/*
 * Fills, encodes and prints a decoder's manifest. addFieldHint and setNfmAudioRecipe add to the
 * message, manifestJson encodes it, and handleManifestFlag prints it when the command line asks.
 * The manifest must therefore be filled before handleManifestFlag is called, and a returned value
 * is the program's exit status.
 */
#include "pkg/plugin/Manifest.hpp"

#include <google/protobuf/util/json_util.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string_view>

#include "corvane/v1/decode.pb.h"
#include "pkg/plugin/FdText.hpp"

namespace corvane::tools::plugin {

std::string manifestJson(const v1::DecoderManifest& manifest) {
    google::protobuf::util::JsonPrintOptions options;
    options.add_whitespace = false;
    options.always_print_primitive_fields = false;
    options.preserve_proto_field_names = false;
    std::string json;
    const auto status = google::protobuf::util::MessageToJsonString(manifest, &json, options);
    if (!status.ok()) {
        throw std::runtime_error(std::string(status.message()));
    }
    // protobuf indents by one space; ordered_json keeps the schema's field order (plain json sorts).
    return nlohmann::ordered_json::parse(json).dump(2) + "\n";
}

void addFieldHint(v1::DecoderManifest& manifest, const char* name, int type, const char* unit,
                  const char* description) {
    auto* hint = manifest.add_fields();
    hint->set_name(name);
    // The cast does not check the number, so the caller must pass one that FieldType defines.
    hint->set_type(static_cast<v1::FieldType>(type));
    hint->set_unit(unit);
    hint->set_description(description);
}

void setNfmAudioRecipe(v1::DecoderManifest& manifest, std::initializer_list<std::uint64_t> frequenciesHz,
                       std::uint32_t bandwidthHz, int tap) {
    // Frequencies and outputs are appended, so a second call on the same manifest would lengthen
    // both lists, while bandwidth, mode, gain and tap would be overwritten.
    auto* recipe = manifest.mutable_recipe();
    for (const auto hz : frequenciesHz) {
        recipe->add_frequencies_hz(hz);
    }
    recipe->set_bandwidth_hz(bandwidthHz);
    recipe->set_mode(v1::NFM);
    recipe->set_gain(v1::GAIN_LEAVE);
    manifest.mutable_input()->set_mode(v1::CONTINUOUS);
    manifest.mutable_input()->set_tap(static_cast<v1::AudioTap>(tap));
    manifest.add_outputs(v1::SHAPE_RECORDS);
}

std::optional<int> handleManifestFlag(int argc, char** argv, const v1::DecoderManifest& manifest, int out,
                                      int err) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg != "--manifest" && arg != "-manifest") {
            continue;
        }
        try {
            // Encoding finishes before writing starts, so a manifest that cannot be encoded leaves
            // nothing on `out`, just the reason on `err`.
            writeAll(out, manifestJson(manifest));
            return 0;
        } catch (const std::exception& e) {
            writeAll(err, std::string("manifest: ") + e.what() + "\n");
            return 1;
        }
    }
    return std::nullopt;
}

} // namespace corvane::tools::plugin
