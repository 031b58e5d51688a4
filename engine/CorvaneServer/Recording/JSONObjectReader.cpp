/*
 * Adapts the shared file and JSON helpers for the server, the parser with engine::DecodingError as
 * its template argument.
 */
#include "CorvaneServer/Recording/JSONObjectReader.hpp"

#include <system_error>

namespace corvane::server {

std::optional<std::string> readTextFile(const std::string& path) {
    try {
        return corvane::readRegularFile(path);
    } catch (const std::system_error&) {
        // Other exception types still reach the caller.
        return std::nullopt;
    }
}

nlohmann::json parseJSONDocument(std::string_view text) {
    return corvane::parseJSONDocument<engine::DecodingError>(text);
}

} // namespace corvane::server
