#pragma once

#include "pkg/corvane/base/Result.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace corvane::tools::labels {

// The tool's own JSON files: sorted keys, two-space indent, no final newline, invalid UTF-8 replaced,
// and <, >, &, U+2028 and U+2029 written as escapes (they occur only inside strings).
std::string encodeDocument(const nlohmann::json& doc);
// The <, >, & and separator escapes applied to an already encoded JSON text.
std::string escapeHTML(std::string text);

// common::readFileIfExists with its failure as corv's error: a missing file is none (and no error).
Result<std::optional<std::string>> readFileIfExists(const std::string& path);

// common::writeFileAtomic with its failure as corv's error.
Status writeFileAtomic(const std::string& path, const std::string& prefix, const std::string& contents);

// common::dataFilePath: the data directory the app shares with the tool.
std::string dataFilePath(const std::function<std::optional<std::string>(const std::string&)>& lookup,
                         const std::string& fileName);

// nlohmann's parse error without its "[json.exception.parse_error.101] " prefix, for people.
std::string jsonErrorText(const std::string& what);

} // namespace corvane::tools::labels
