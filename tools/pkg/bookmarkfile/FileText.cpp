/*
 * Writes the map of bookmarks as JSON text by appending to one string: encodeFile lays out the
 * outer object, appendEntry collects and sorts one entry's members, and appendString quotes text.
 * nlohmann is used only for strings that may need escaping and for kept unknown values. Indents
 * are literals, so those in encodeFile and appendEntry and the 6 given to encodeValue must change
 * together.
 */
#include "pkg/bookmarkfile/FileText.hpp"

#include "common/JsonText.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::tools::bookmarks {

namespace {

// Plain printable ASCII needs no escape of either kind.
bool plain(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up fail here even in valid UTF-8, because only the slower path can find
        // a broken sequence or U+2028.
        return u >= 0x20 && u < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
    });
}

void appendString(std::string& out, std::string_view s) {
    if (plain(s)) {
        out += '"';
        out += s;
        out += '"';
        return;
    }
    // With the replace handler invalid UTF-8 becomes U+FFFD; nlohmann's default handler would
    // throw instead.
    out += common::escapeHTML(
        nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// A kept value as nlohmann writes it nested at the given depth.
std::string encodeValue(const nlohmann::json& value, size_t indent) {
    // The dump is laid out as if at depth 0, so the loop pushes each line after the first to the
    // right: at indent 6, the member line of {"a": 1} gets 6 + 2 = 8 blanks and the closing brace
    // 6.
    const std::string text =
        common::escapeHTML(value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '\n') {
            out.append(indent, ' '); // newlines inside strings are escaped, so these are all layout
        }
    }
    return out;
}

} // namespace

std::string fileText(std::string_view text) {
    if (plain(text)) {
        return std::string(text);
    }
    // A dump and a parse undo each other except for the replacement, so valid text returns
    // unchanged and a lone byte 0xFF returns as U+FFFD.
    return nlohmann::json::parse(nlohmann::json(std::string(text))
                                     .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        .get<std::string>();
}

namespace {

void appendEntry(std::string& out, const Bookmark& b) {
    // The keys are views of literals or of keys in b.Extra, so b must outlive this vector.
    std::vector<std::pair<std::string_view, std::string>> fields;
    fields.reserve(10 + b.Extra.size());
    auto text = [](std::string_view s) {
        std::string v;
        appendString(v, s);
        return v;
    };
    // Bandwidth, hz, mode, name and updated_ns are written even when zero or empty; the strict
    // reader relies on name and hz being there.
    fields.emplace_back("bandwidth_hz", std::to_string(b.BandwidthHz));
    if (!b.Duplex.empty()) {
        fields.emplace_back("duplex", text(b.Duplex));
    }
    fields.emplace_back("hz", std::to_string(b.Hz));
    fields.emplace_back("mode", text(b.Mode));
    fields.emplace_back("name", text(b.Name));
    if (!b.Note.empty()) {
        fields.emplace_back("note", text(b.Note));
    }
    if (b.OffsetHz != 0) {
        fields.emplace_back("offset_hz", std::to_string(b.OffsetHz));
    }
    if (!b.Tags.empty()) {
        std::string list = "[";
        for (size_t i = 0; i < b.Tags.size(); ++i) {
            list += i == 0 ? "\n        " : ",\n        ";
            appendString(list, b.Tags[i]);
        }
        list += "\n      ]";
        fields.emplace_back("tags", std::move(list));
    }
    if (!b.Tone.empty()) {
        fields.emplace_back("tone", text(b.Tone));
    }
    fields.emplace_back("updated_ns", std::to_string(b.UpdatedNs));
    // Fixed before the loop so that an Extra key is compared only with the members built above: an
    // Extra "hz" gives way to the field, while an Extra "tone" is written if b.Tone is empty.
    const size_t known = fields.size();
    for (const auto& [key, value] : b.Extra) {
        const bool produced = std::any_of(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(known),
                                          [&](const auto& f) { return f.first == key; });
        if (!produced) {
            fields.emplace_back(key, encodeValue(value, 6));
        }
    }
    // Extra members were appended last, so the sort moves them into place; "id", for one, lands
    // between "hz" and "mode".
    std::sort(fields.begin(), fields.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    out += "{";
    for (size_t i = 0; i < fields.size(); ++i) {
        out += i == 0 ? "\n      " : ",\n      ";
        appendString(out, fields[i].first);
        out += ": ";
        out += fields[i].second;
    }
    out += "\n    }";
}

} // namespace

std::string encodeFile(const std::map<std::string, Bookmark>& byID) {
    std::string out;
    out.reserve(64 + byID.size() * 320);
    out += "{\n  \"bookmarks\": {";
    if (byID.empty()) {
        out += "}\n}";
        return out;
    }
    bool first = true;
    for (const auto& [id, b] : byID) {
        out += first ? "\n    " : ",\n    ";
        first = false;
        appendString(out, id);
        out += ": ";
        appendEntry(out, b);
    }
    out += "\n  }\n}";
    return out;
}

} // namespace corvane::tools::bookmarks
