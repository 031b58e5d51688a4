#pragma once

#include "internal/assistant/Model.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::tools::assistant {

using OJson = nlohmann::ordered_json;

// Dumps compactly; invalid UTF-8 becomes U+FFFD instead of throwing (text from the air holds it).
std::string dumpJSON(const OJson& value);
std::string dumpJSON(const nlohmann::json& value);
// One JSON string literal, quotes included.
void appendString(std::string& out, std::string_view text);
std::string jsonString(std::string_view text);

// Blocks and messages as their JSON text, keys in order; a tool use's input is spliced in raw.
void appendBlock(std::string& out, const Block& block);
void appendMessage(std::string& out, const Message& message);
std::string encodeMessage(const Message& message);
// The list of messages as one JSON array.
std::string encodeMessages(const std::vector<Message>& messages);

// The raw text of each member of a JSON object, in order; none when the text is not one object.
std::optional<std::vector<std::pair<std::string, std::string_view>>> rawMembers(std::string_view object);
// The raw text of each element of a JSON array; none when the text is not one array.
std::optional<std::vector<std::string_view>> rawElements(std::string_view array);
// A member's raw text by key (the last of that name), empty when absent.
std::string_view rawMember(const std::vector<std::pair<std::string, std::string_view>>& members,
                           std::string_view key);

// Whether the text a block came from was parsed as JSON before: a trusted block's input is kept
// unread; a checked one's must be well-formed JSON too.
enum class RawText { trusted, checked };

// A block from the raw text of its object, input kept as written; none when it is not an object
// or a field has the wrong type.
std::optional<Block> decodeBlock(std::string_view raw, RawText text = RawText::trusted);
// The blocks of a raw JSON array; none when any element does not decode.
std::optional<std::vector<Block>> decodeBlocks(std::string_view raw, RawText text = RawText::trusted);

} // namespace corvane::tools::assistant
