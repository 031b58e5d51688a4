#pragma once

#include "pkg/bookmarkfile/Bookmark.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::tools::bookmarks {

// How much of the file format a reader insists on. corv is lenient: a missing "bookmarks" is an empty
// file and a missing member is empty text or 0. The app is strict: "bookmarks" must be an object and
// every entry needs "name" and "hz", so a damaged file is never taken for an empty one.
enum class Strictness { lenient, strict };

// A bookmarks file that does not read, with the reader's own account of the fault.
class FileFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The ten members the format defines; every other key of an entry is kept in Bookmark::Extra.
bool isKnownKey(std::string_view key);

// A member of an entry into a field. A null or absent member leaves the field as it is, unless it is
// required. A value of the wrong type or range throws FileFormatError naming the key.
void readText(const nlohmann::json& entry, const char* key, std::string& out, bool required = false);
void readInt(const nlohmann::json& entry, const char* key, uint64_t& out, bool required = false);
void readInt(const nlohmann::json& entry, const char* key, uint32_t& out, bool required = false);
void readInt(const nlohmann::json& entry, const char* key, int64_t& out, bool required = false);
// "tags" as read, before tagSet.
void readTags(const nlohmann::json& entry, std::vector<std::string>& out);

// One entry under its id, tags normalised, unknown keys in Extra.
Bookmark decodeEntry(const std::string& id, const nlohmann::json& entry, Strictness strictness);

// The whole file text to its bookmarks by id; FileFormatError on anything the reader refuses.
std::map<std::string, Bookmark> decodeFile(std::string_view text, Strictness strictness);

} // namespace corvane::tools::bookmarks
