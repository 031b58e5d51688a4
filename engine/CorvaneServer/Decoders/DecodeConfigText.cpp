/*
 * Converts a decode configuration with protobuf's JSON writer and drops any partial text when the
 * conversion reports failure.
 */
#include "CorvaneServer/Decoders/DecodeConfigText.hpp"

#include <google/protobuf/util/json_util.h>

namespace corvane::server {

std::string decodeConfigText(const corvane::v1::DecodeConfig& config) {
    std::string text;
    if (!google::protobuf::util::MessageToJsonString(config, &text).ok())
        return "{}";
    return text;
}

} // namespace corvane::server
