/*
 * Cuts JSON text into raw slices and converts content blocks to and from JSON while keeping a
 * tool's input as written. Writing builds up from appendString, which escapes one string, through
 * appendBlock and appendMessage to the encoders, all appending to a single buffer. Reading goes
 * the other way: rawMembers and rawElements find the bounds of each value with skipString and
 * skipValue, and decodeBlock turns those slices into a Block. The slices are views into the
 * caller's text, so that text must outlive them; a decoded Block owns its strings.
 */
#include "internal/assistant/Json.hpp"

#include <algorithm>
#include <cstring>

namespace corvane::tools::assistant {

namespace {

constexpr size_t npos = std::string_view::npos;

// Exactly the four white space characters JSON allows; a wider set would pass text that a JSON
// parser refuses.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Returns s.size() when only white space is left, so callers must test the index before reading.
size_t skipSpace(std::string_view s, size_t i) {
    while (i < s.size() && isSpace(s[i])) {
        ++i;
    }
    return i;
}

// The end of the string literal starting at i (a quote), or npos. A quote ends it unless an odd
// run of backslashes stands before it; memchr finds the quotes of a long text quickly.
size_t skipString(std::string_view s, size_t i) {
    const size_t open = i;
    for (++i; i < s.size();) {
        const void* found = std::memchr(s.data() + i, '"', s.size() - i);
        if (found == nullptr) {
            return npos;
        }
        const size_t quote = static_cast<size_t>(static_cast<const char*>(found) - s.data());
        // Counts the backslashes right before the quote. In "a\"b" the first inner quote has one,
        // so it is escaped and the search goes on; in "a\\" there are two, an escaped backslash,
        // so the quote closes the string. The bound keeps the count from reaching the opening
        // quote.
        size_t slashes = 0;
        while (quote - slashes > open + 1 && s[quote - slashes - 1] == '\\') {
            ++slashes;
        }
        if (slashes % 2 == 0) {
            return quote + 1;
        }
        i = quote + 1;
    }
    return npos;
}

// A key literal (quotes included) read as JSON reads it; printable ASCII without escapes is itself.
std::string keyText(std::string_view literal) {
    // The literal comes from skipString, so it has at least its two quotes and the length cannot
    // wrap.
    const std::string_view inner = literal.substr(1, literal.size() - 2);
    const bool plain = std::all_of(inner.begin(), inner.end(),
                                   [](char c) { return c >= 0x20 && c < 0x7f && c != '\\'; });
    if (plain) {
        return std::string(inner);
    }
    return nlohmann::json::parse(literal).get<std::string>();
}

// The end of the value starting at i, or npos; nesting is counted, not checked in detail (the
// callers have parsed the text already).
size_t skipValue(std::string_view s, size_t i) {
    if (i >= s.size()) {
        return npos;
    }
    if (s[i] == '"') {
        return skipString(s, i);
    }
    if (s[i] == '{' || s[i] == '[') {
        // The first character is an opener, so depth is 1 before any closer can lower it and never
        // wraps below zero. Braces and brackets share the one counter.
        size_t depth = 0;
        while (i < s.size()) {
            const char c = s[i];
            // Strings are jumped over whole, so the inner bracket in ["]"] does not count.
            if (c == '"') {
                i = skipString(s, i);
                if (i == npos) {
                    return npos;
                }
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) {
                    return i + 1;
                }
            }
            ++i;
        }
        return npos;
    }
    // A number, true, false or null runs up to the next delimiter; its spelling is not checked. An
    // empty run means a missing value, as in {"a":}, and gives npos.
    const size_t start = i;
    while (i < s.size() && !isSpace(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']' && s[i] != ':') {
        ++i;
    }
    return i == start ? npos : i;
}

std::string_view trimmed(std::string_view s) {
    const size_t a = skipSpace(s, 0);
    size_t b = s.size();
    while (b > a && isSpace(s[b - 1])) {
        --b;
    }
    return s.substr(a, b - a);
}

} // namespace

std::string dumpJSON(const OJson& value) {
    return value.dump(-1, ' ', false, OJson::error_handler_t::replace);
}
std::string dumpJSON(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Wrapping the text in a JSON value leaves the escaping to the library: a"b comes out as "a\"b".
void appendString(std::string& out, std::string_view text) {
    out += dumpJSON(OJson(std::string(text)));
}
std::string jsonString(std::string_view text) {
    std::string out;
    appendString(out, text);
    return out;
}

// The type is written even when empty, the other fields only when set. A tool result with empty
// content therefore has no content member, and a false is_error is left out; decodeBlock fills in
// the same defaults for absent members.
void appendBlock(std::string& out, const Block& b) {
    out += "{\"type\":";
    appendString(out, b.type);
    // The key is written unescaped, so it must be a name that needs no escaping, like the literals
    // below.
    const auto field = [&](const char* key, const std::string& value) {
        if (!value.empty()) {
            out += ",\"";
            out += key;
            out += "\":";
            appendString(out, value);
        }
    };
    field("text", b.text);
    field("id", b.id);
    field("name", b.name);
    // Input is neither escaped nor checked, so it must already be one JSON value, or the whole
    // surrounding message stops being valid JSON.
    if (!b.input.empty()) {
        out += ",\"input\":";
        out += b.input;
    }
    field("tool_use_id", b.toolUseID);
    field("content", b.content);
    if (b.isError) {
        out += ",\"is_error\":true";
    }
    out += '}';
}

void appendMessage(std::string& out, const Message& m) {
    out += "{\"role\":";
    appendString(out, m.role);
    out += ",\"content\":[";
    for (size_t i = 0; i < m.content.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        appendBlock(out, m.content[i]);
    }
    out += "]}";
}

std::string encodeMessage(const Message& message) {
    std::string out;
    appendMessage(out, message);
    return out;
}

std::string encodeMessages(const std::vector<Message>& messages) {
    std::string out = "[";
    for (size_t i = 0; i < messages.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        appendMessage(out, messages[i]);
    }
    out += ']';
    return out;
}

// Expects key, colon, value and separator in turn and gives up at the first deviation. Repeated
// keys are all kept. Values are only delimited, so {"a":tru} yields the slice tru, and a caller
// that needs valid JSON has to parse it.
std::optional<std::vector<std::pair<std::string, std::string_view>>> rawMembers(std::string_view s) {
    s = trimmed(s);
    if (s.size() < 2 || s.front() != '{' || s.back() != '}') {
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::string_view>> out;
    size_t i = skipSpace(s, 1);
    // The loop demands a key, so an empty object is settled here. The length test refuses trailing
    // text: {} {} starts and ends with braces but closes at index 1.
    if (i < s.size() && s[i] == '}') {
        return i + 1 == s.size() ? std::optional(out) : std::nullopt;
    }
    while (i < s.size()) {
        if (s[i] != '"') {
            return std::nullopt;
        }
        const size_t keyEnd = skipString(s, i);
        if (keyEnd == npos) {
            return std::nullopt;
        }
        std::string key;
        try {
            key = keyText(s.substr(i, keyEnd - i));
        } catch (const std::exception&) {
            return std::nullopt;
        }
        i = skipSpace(s, keyEnd);
        if (i >= s.size() || s[i] != ':') {
            return std::nullopt;
        }
        i = skipSpace(s, i + 1);
        const size_t valueEnd = skipValue(s, i);
        if (valueEnd == npos) {
            return std::nullopt;
        }
        out.emplace_back(std::move(key), s.substr(i, valueEnd - i));
        i = skipSpace(s, valueEnd);
        // After a comma the loop wants another quote, so the trailing comma in {"a":1,} ends in no
        // result.
        if (i < s.size() && s[i] == ',') {
            i = skipSpace(s, i + 1);
            continue;
        }
        if (i + 1 == s.size() && s[i] == '}') {
            return out;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// The same walk as rawMembers without the keys; skipValue refuses the missing element in [1,] and
// [,1].
std::optional<std::vector<std::string_view>> rawElements(std::string_view s) {
    s = trimmed(s);
    if (s.size() < 2 || s.front() != '[' || s.back() != ']') {
        return std::nullopt;
    }
    std::vector<std::string_view> out;
    size_t i = skipSpace(s, 1);
    if (i < s.size() && s[i] == ']') {
        return i + 1 == s.size() ? std::optional(out) : std::nullopt;
    }
    while (i < s.size()) {
        const size_t end = skipValue(s, i);
        if (end == npos) {
            return std::nullopt;
        }
        out.push_back(s.substr(i, end - i));
        i = skipSpace(s, end);
        if (i < s.size() && s[i] == ',') {
            i = skipSpace(s, i + 1);
            continue;
        }
        if (i + 1 == s.size() && s[i] == ']') {
            return out;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::string_view rawMember(const std::vector<std::pair<std::string, std::string_view>>& members,
                           std::string_view key) {
    std::string_view found;
    // Scans to the end so that the last of several equal keys wins. rawMembers never stores an
    // empty slice, so an empty result from its list can only mean an absent key.
    for (const auto& [k, v] : members) {
        if (k == key) {
            found = v;
        }
    }
    return found;
}

// Members apply in order, so a later string replaces an earlier one of the same key. Unknown keys
// are ignored, yet their values are still parsed, and a malformed one refuses the block. A missing
// type is no error and stays empty.
std::optional<Block> decodeBlock(std::string_view raw, RawText text) {
    const auto members = rawMembers(raw);
    if (!members) {
        return std::nullopt;
    }
    Block b;
    try {
        for (const auto& [key, value] : *members) {
            // Handled before the parse below, because parsing and dumping again could change
            // spacing or number spelling. The checked mode only adds a test; the stored bytes are
            // the same in both.
            if (key == "input") {
                if (text == RawText::checked && !nlohmann::json::accept(value)) {
                    return std::nullopt;
                }
                b.input = std::string(value);
                continue;
            }
            nlohmann::json v = nlohmann::json::parse(value);
            // A value that is not a boolean counts as false and does not refuse the block.
            if (key == "is_error") {
                b.isError = v.is_boolean() && v.get<bool>();
                continue;
            }
            std::string* target = key == "type"          ? &b.type
                                  : key == "text"        ? &b.text
                                  : key == "id"          ? &b.id
                                  : key == "name"        ? &b.name
                                  : key == "tool_use_id" ? &b.toolUseID
                                  : key == "content"     ? &b.content
                                                         : nullptr;
            // A null leaves the field as it was, while a number, list or object in a string field
            // refuses the whole block.
            if (target == nullptr || v.is_null()) {
                continue;
            }
            if (!v.is_string()) {
                return std::nullopt;
            }
            *target = std::move(v.get_ref<std::string&>());
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A null input becomes empty, the form appendBlock leaves out, so it is not written back as a
    // member.
    if (b.input == "null") {
        b.input.clear();
    }
    return b;
}

// A null stands for an empty list. One bad element discards the blocks already decoded, so callers
// never receive a partial list.
std::optional<std::vector<Block>> decodeBlocks(std::string_view raw, RawText text) {
    if (trimmed(raw) == "null") {
        return std::vector<Block>{};
    }
    const auto elements = rawElements(raw);
    if (!elements) {
        return std::nullopt;
    }
    std::vector<Block> out;
    out.reserve(elements->size());
    for (const auto e : *elements) {
        auto b = decodeBlock(e, text);
        if (!b) {
            return std::nullopt;
        }
        out.push_back(std::move(*b));
    }
    return out;
}

} // namespace corvane::tools::assistant
