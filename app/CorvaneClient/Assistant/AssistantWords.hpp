#pragma once

#include "CorvaneClient/Assistant/AssistantNotice.hpp"
#include "CorvaneClient/Assistant/JSONValue.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::app {

class CorvaneError;
struct ConversationView;

// Every sentence the app composes about the assistant, and the JSON text functions the step details
// and view tools share. Pure; every input has an answer.
namespace AssistantWords {

inline constexpr std::string_view settingsPlace = "Settings (Ctrl+,), under AI";
inline constexpr std::string_view whatItDoes =
    "Ask in plain words: \u201cput on the weather radio\u201d, \u201cwhat\u2019s active on 2 m?\u201d, "
    "\u201cshow me airband\u201d. The assistant tunes, scans, records and explains, and asks before it takes "
    "over a radio, deletes a recording or starts paid transcription.";
const std::string& noModel();
inline constexpr std::string_view forgotten =
    "The daemon no longer has this conversation; it was deleted. Start a new one to go on.";
inline constexpr int summaryLimit = 80;

AssistantNotice failed(AssistantAction action, const CorvaneError& error);
// The Return key's help while a message cannot be sent.
std::string returnWaits(const ConversationView* conversation);

std::string summary(std::string_view argumentsJSON);
std::string pretty(std::string_view json);
// The same two from text already trimmed of white space and read once (none when it is not JSON),
// for a fold that needs both.
std::string summaryOf(std::string_view trimmed, const std::optional<JSONValue>& parsed);
std::string prettyOf(std::string_view trimmed, const std::optional<JSONValue>& parsed);
std::string firstLine(std::string_view text);
// What follows "The assistant wants to " on the approval card.
std::string action(std::string_view tool, std::string_view argumentsJSON);
std::string cardReason(std::string_view reason);
std::string clauseWords(std::string_view clause);
std::string takeOverWords(std::string_view clause);
std::string sentence(std::string_view text);
std::string tokens(uint64_t count);
bool isID(std::string_view text);
std::string fileName(std::string_view text);
// The text without white space other than line breaks at either end.
std::string_view trimBlanks(std::string_view text);

// The text when it is one JSON object.
std::optional<JSONValue> jsonObject(std::string_view text);
// true/false, a whole number below 10^15 in digits, else the shortest round-trip text; a string as
// it is; null as "null"; none for an array or an object.
std::optional<std::string> scalar(const nlohmann::json& value);
inline std::optional<std::string> scalar(const JSONValue& value) {
    return scalar(value.node());
}
// The scalar text, else compact JSON.
std::string inlineText(const nlohmann::json& value);
inline std::string inlineText(const JSONValue& value) {
    return inlineText(value.node());
}
// The text parsed and given to inlineText; the text itself when it is not JSON.
std::string inlineJSON(std::string_view text);

} // namespace AssistantWords

} // namespace corvane::app
