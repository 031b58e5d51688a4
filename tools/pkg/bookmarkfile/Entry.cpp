/*
 * Decodes the text of the bookmarks file into Bookmark values keyed by id, checking types and
 * number ranges on the way. decodeFile parses the document and hands each entry to decodeEntry,
 * which fills the fields through the small readers, and these fetch their value with member.
 * Problems are thrown as FileFormatError, and decodeFile adds the id of the failing entry.
 * Strictness decides whether missing parts are refused; a value of the wrong type is refused in
 * both modes.
 */
#include "pkg/bookmarkfile/Entry.hpp"

#include "common/JsonText.hpp"
#include "pkg/bookmarkfile/TagSet.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace corvane::tools::bookmarks {

namespace {

using nlohmann::json;

// Must list exactly the keys decodeEntry reads. A key listed but not read would vanish on load,
// and one read but not listed would also land in Extra.
const std::array<std::string_view, 10> kKnownKeys = {"name", "tone",   "tags", "note",         "offset_hz",
                                                     "hz",   "duplex", "mode", "bandwidth_hz", "updated_ns"};

[[noreturn]] void refuse(const std::string& text) {
    throw FileFormatError(text);
}

// The member, or null when it is absent or null; a required one must be there.
const json* member(const json& entry, const char* key, bool required) {
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null()) {
        if (required) {
            refuse(std::string("\"") + key + "\" is missing");
        }
        return nullptr;
    }
    // The pointer leads into entry itself, so it is good only while entry lives unchanged.
    return &*it;
}

// Reads a whole number and refuses what Int cannot hold, so nothing is cut off silently. For a
// uint32_t 4294967295 passes and 4294967296 is refused. An absent or null optional value leaves
// out as it was.
template <class Int> void readWhole(const json& entry, const char* key, Int& out, bool required) {
    const json* value = member(entry, key, required);
    if (value == nullptr) {
        return;
    }
    using Limits = std::numeric_limits<Int>;
    bool fits = false;
    // Unsigned must be tested first, because is_number_integer is true for unsigned values too. A
    // fraction, or a number written as 5.0, matches neither branch and is refused.
    if (value->is_number_unsigned()) {
        fits = value->get<uint64_t>() <= static_cast<uint64_t>(Limits::max());
    } else if (value->is_number_integer()) {
        const int64_t v = value->get<int64_t>();
        // A negative value is settled before the cast to uint64_t, which would turn it into a huge
        // number. So -600000 passes for the signed offset_hz, while -1 is refused for hz.
        fits = Limits::is_signed
                   ? v >= static_cast<int64_t>(Limits::min()) &&
                         (v < 0 || static_cast<uint64_t>(v) <= static_cast<uint64_t>(Limits::max()))
                   : v >= 0 && static_cast<uint64_t>(v) <= static_cast<uint64_t>(Limits::max());
    }
    if (!fits) {
        refuse(std::string("\"") + key + "\" is not a whole number of the right range");
    }
    out = value->get<Int>();
}

} // namespace

bool isKnownKey(std::string_view key) {
    return std::find(kKnownKeys.begin(), kKnownKeys.end(), key) != kKnownKeys.end();
}

void readText(const json& entry, const char* key, std::string& out, bool required) {
    const json* value = member(entry, key, required);
    if (value == nullptr) {
        return;
    }
    if (!value->is_string()) {
        refuse(std::string("\"") + key + "\" is not a text");
    }
    out = value->get<std::string>();
}

void readInt(const json& entry, const char* key, uint64_t& out, bool required) {
    readWhole(entry, key, out, required);
}

void readInt(const json& entry, const char* key, uint32_t& out, bool required) {
    readWhole(entry, key, out, required);
}

void readInt(const json& entry, const char* key, int64_t& out, bool required) {
    readWhole(entry, key, out, required);
}

void readTags(const json& entry, std::vector<std::string>& out) {
    const json* value = member(entry, "tags", false);
    if (value == nullptr) {
        return;
    }
    if (!value->is_array()) {
        refuse("\"tags\" is not a list of texts");
    }
    // Cleared only once a list is known to be there, so an absent list leaves out alone.
    out.clear();
    for (const auto& tag : *value) {
        if (!tag.is_string()) {
            refuse("\"tags\" is not a list of texts");
        }
        out.push_back(tag.get<std::string>());
    }
}

// Builds one bookmark. Strict mode demands name and hz; the other fields keep their defaults when
// absent or null.
Bookmark decodeEntry(const std::string& id, const json& entry, Strictness strictness) {
    if (!entry.is_object()) {
        refuse("the entry is not an object");
    }
    const bool strict = strictness == Strictness::strict;
    Bookmark b;
    readText(entry, "name", b.Name, strict);
    readInt(entry, "hz", b.Hz, strict);
    readText(entry, "mode", b.Mode);
    readInt(entry, "bandwidth_hz", b.BandwidthHz);
    readInt(entry, "updated_ns", b.UpdatedNs);
    readText(entry, "tone", b.Tone);
    readText(entry, "note", b.Note);
    readTags(entry, b.Tags);
    readInt(entry, "offset_hz", b.OffsetHz);
    readText(entry, "duplex", b.Duplex);
    for (const auto& [key, value] : entry.items()) {
        // Unknown keys are copied with their values, even null ones.
        if (!isKnownKey(key)) {
            b.Extra.emplace(key, value);
        }
    }
    // The id comes from the key in the file. An "id" member inside the entry would count as
    // unknown and go to Extra.
    b.ID = id;
    b.Tags = tagSet(b.Tags);
    return b;
}

std::map<std::string, Bookmark> decodeFile(std::string_view text, Strictness strictness) {
    const bool strict = strictness == Strictness::strict;
    json doc;
    try {
        doc = json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        refuse(common::jsonErrorText(e.what()));
    }
    std::map<std::string, Bookmark> byID;
    // A lenient read takes a document that is just null as no bookmarks. Empty text is different:
    // it fails to parse and is refused in both modes.
    if (doc.is_null() && !strict) {
        return byID;
    }
    if (!doc.is_object()) {
        refuse("the bookmarks file holds no JSON object");
    }
    const auto it = doc.find("bookmarks");
    // A lenient read of {} gives an empty map, while a strict one refuses it.
    if (it == doc.end() || it->is_null()) {
        if (strict) {
            refuse("the bookmarks file has no \"bookmarks\" object");
        }
        return byID;
    }
    if (!it->is_object()) {
        refuse("\"bookmarks\" is not an object");
    }
    for (const auto& [id, entry] : it->items()) {
        try {
            byID.emplace(id, decodeEntry(id, entry, strictness));
        } catch (const FileFormatError& e) {
            // Puts the id in front, as in: bookmark bm_1: "hz" is missing. One bad entry ends the
            // whole read, so the caller never gets a partial map.
            refuse("bookmark " + id + ": " + e.what());
        }
    }
    return byID;
}

} // namespace corvane::tools::bookmarks
