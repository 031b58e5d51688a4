#pragma once

#include "pkg/corvane/base/Result.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace corvane::tools::labels {

// The tool's own JSON files: sorted keys, two-space indent, no final newline, invalid UTF-8 replaced,
// and <, >, &, U+2028 and U+2029 written as escapes (they occur only inside strings).
std::string encodeDocument(const nlohmann::json& doc);
// The <, >, & and separator escapes applied to an already encoded JSON text.
std::string escapeHTML(std::string text);

// Reads a whole file; a missing file is none (and no error).
Result<std::optional<std::string>> readFileIfExists(const std::string& path);

// Writes the file whole: a temporary file named prefix + random + ".tmp" (mode 0600) in the same
// directory, fsync, then rename over path. Missing directories are made with mode 0700.
Status writeFileAtomic(const std::string& path, const std::string& prefix, const std::string& contents);

} // namespace corvane::tools::labels
