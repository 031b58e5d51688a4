#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "EngineCore/ULID.hpp"
#include "common/JSONObjectReader.hpp"

namespace corvane::server {

// The daemon's recording files are read strictly: null is a wrong type, and every failure is a
// engine::DecodingError.
using JSONObjectReader = corvane::BasicJSONObjectReader<engine::DecodingError>;

// The whole file, or nothing when it cannot be opened or read (a FIFO in its place fails at once).
std::optional<std::string> readTextFile(const std::string& path);

// Parses a whole document; DecodingError with the parser's message when it is not JSON.
nlohmann::json parseJSONDocument(std::string_view text);

} // namespace corvane::server
