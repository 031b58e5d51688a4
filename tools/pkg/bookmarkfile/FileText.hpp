#pragma once

#include "pkg/bookmarkfile/Bookmark.hpp"

#include <map>
#include <string>
#include <string_view>

namespace corvane::tools::bookmarks {

// The whole bookmarks.json text: {"bookmarks": {id: entry}} with sorted keys, two-space indent, no
// final newline, invalid UTF-8 replaced and <, >, &, U+2028, U+2029 escaped. Byte for byte what
// labels::encodeDocument gives for the same document, written directly because building the JSON
// tree of a large file costs several times the write.
std::string encodeFile(const std::map<std::string, Bookmark>& byID);

// The text as the file keeps it: invalid UTF-8 replaced exactly as encodeFile replaces it, so what the
// store holds in memory is what a save and a reopen give back.
std::string fileText(std::string_view text);

} // namespace corvane::tools::bookmarks
