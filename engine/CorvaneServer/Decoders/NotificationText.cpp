/*
 * Builds the texts a record's notifications carry: the JSON, and the desktop title and body, with
 * fallbacks for empty fields.
 */
#include "CorvaneServer/Decoders/NotificationText.hpp"

#include <google/protobuf/util/json_util.h>

#include <algorithm>

#include "corvane/v1/decode.pb.h"

namespace corvane::server {

std::string recordJson(const v1::DecodeRecord& record) {
    std::string json;
    // On failure, whatever was already written to the string is discarded.
    if (!google::protobuf::util::MessageToJsonString(record, &json).ok()) {
        return "{}";
    }
    return json;
}

std::string notificationTitle(const v1::DecodeRecord& record) {
    return record.protocol().empty() ? "Corvane" : "Corvane: " + record.protocol();
}

std::string notificationBody(const v1::DecodeRecord& record) {
    std::string plain = record.device_id();
    if (!record.kind().empty()) {
        // Device "A1" with kind "temp" gives "A1 temp"; a kind alone gets no leading space.
        plain += plain.empty() ? record.kind() : " " + record.kind();
    }
    if (plain.empty()) {
        plain = record.record_id();
    }
    std::string body;
    body.reserve(plain.size());
    // One pass over the unescaped text, so the ampersand an escape adds is not escaped again.
    for (const char c : plain) {
        switch (c) {
        case '&':
            body += "&amp;";
            break;
        case '<':
            body += "&lt;";
            break;
        case '>':
            body += "&gt;";
            break;
        default:
            body += c;
        }
    }
    return body;
}

std::string withoutNuls(std::string text) {
    // remove() only shifts the kept bytes forward; erase() cuts off the leftover tail.
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

} // namespace corvane::server
