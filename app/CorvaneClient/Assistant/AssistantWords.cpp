/*
 * Words the assistant's notices and turns JSON text into short readable strings. failed() sorts
 * errors by code and builds its general sentence around the phrase from words(). The JSON side
 * rests on scalar(), which inlineText() extends to arrays and objects and summaryOf() uses for
 * one-line argument summaries; text that does not parse is shown as text instead. summary() and
 * pretty() trim and parse, then hand over to summaryOf() and prettyOf(), which callers with parsed
 * input can use directly.
 */
#include "CorvaneClient/Assistant/AssistantWords.hpp"

#include "CorvaneClient/Assistant/AISettings.hpp"
#include "CorvaneClient/Assistant/AssistantModels.hpp"
#include "CorvaneClient/Link/CorvaneError.hpp"
#include "CorvaneClient/Text/Graphemes.hpp"
#include "pkg/bookmarkfile/TagSet.hpp"

#include "CorvaneClient/Text/FixedText.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvane::app {

using nlohmann::json;
using tools::bookmarks::trimWhiteSpace;

// Each phrase has to read on after "could not", as failed() places it there. The end case shares
// the return after the switch, so every path yields a phrase.
std::string_view words(AssistantAction action) {
    switch (action) {
    case AssistantAction::start:
        return "start";
    case AssistantAction::send:
        return "take the message";
    case AssistantAction::resolve:
        return "take the answer";
    case AssistantAction::answerViewTool:
        return "hear what the app did";
    case AssistantAction::stop:
        return "stop";
    case AssistantAction::end:
        break;
    }
    return "end the conversation";
}

namespace AssistantWords {

const std::string& noModel() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::string text =
        "The assistant needs a provider and a model. Choose them in " + std::string(settingsPlace) + ".";
    return text;
}

// The specific codes are tested first and the general sentence comes last. The notice's flag is
// true for the key and model problems and false for the others.
AssistantNotice failed(AssistantAction action, const CorvaneError& error) {
    const std::string& code = error.code();
    const std::string& message = error.message();
    const std::string place(settingsPlace);
    if (code == "CREDENTIAL_MISSING") {
        // A message starting with "no " is taken to mean that there is simply no key and gets the
        // advice below; any other message is quoted as the reason.
        if (!message.empty() && !message.starts_with("no ")) {
            return {"The assistant could not read its key: " + message + ".", true};
        }
        return {"The assistant has no key to call with. Add one in " + place + ".", true};
    }
    if (code == "CREDENTIAL_REJECTED") {
        if (!message.empty()) {
            return {"The provider rejected the assistant\u2019s key: " + message + ". Check it in " + place +
                        ".",
                    true};
        }
        return {"The provider rejected the assistant\u2019s key. Check it in " + place + ".", true};
    }
    // Only a start is explained by a missing model; the same code on another action falls through
    // to the general sentence.
    if (code == "FAILED_PRECONDITION" && action == AssistantAction::start) {
        return {noModel(), true};
    }
    if (code == "UNAVAILABLE") {
        return {"The daemon is not running, so the assistant could not " + std::string(words(action)) + ".",
                false};
    }
    // An error without a message shows its code, so the sentence never stops at the colon.
    return {"The assistant could not " + std::string(words(action)) + ": " +
                (message.empty() ? code : message),
            false};
}

std::string returnWaits(const ConversationView* conversation) {
    // A pending view tool is not waiting for the user's answer, so it gets the general wording, as
    // does a null conversation.
    if (conversation && conversation->pending && !conversation->pending->isViewTool) {
        return "Return sends once you have answered.";
    }
    return "Return sends once the assistant is done.";
}

std::optional<JSONValue> jsonObject(std::string_view text) {
    auto value = JSONValue::parse(text);
    if (!value || value->kind() != JSONValue::Kind::object) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> scalar(const json& value) {
    char buf[64];
    switch (JSONValue::kindOf(value)) {
    case JSONValue::Kind::boolean:
        return value.get<bool>() ? "true" : "false";
    case JSONValue::Kind::number: {
        const double d = value.get<double>();
        // Compared as doubles first: the cast is only made inside the range.
        if (std::isfinite(d) && std::trunc(d) == d && d > -1e15 && d < 1e15) {
            const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(d));
            return std::string(buf, r.ptr);
        }
        // Whole numbers outside the range are forced into scientific form, because plain to_chars
        // would print 1234567890123456 as digits where this gives 1.234567890123456e+15. Fractions
        // keep the shorter form, such as "0.5".
        const bool whole = std::isfinite(d) && std::trunc(d) == d;
        const auto r = whole ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific)
                             : std::to_chars(buf, buf + sizeof buf, d);
        return std::string(buf, r.ptr);
    }
    case JSONValue::Kind::string:
        return value.get_ref<const std::string&>();
    case JSONValue::Kind::null:
        return "null";
    case JSONValue::Kind::array:
    case JSONValue::Kind::object:
        break;
    }
    return std::nullopt;
}

std::string inlineText(const json& value) {
    if (auto s = scalar(value)) {
        return std::move(*s);
    }
    // Strings inside an array or object keep their JSON quotes here, while a string on its own
    // comes bare from scalar().
    return JSONValue::write(value, -1);
}

std::string inlineJSON(std::string_view text) {
    const auto value = JSONValue::parse(text);
    return value ? inlineText(*value) : std::string(text);
}

std::string pretty(std::string_view text) {
    const std::string_view trimmed = trimWhiteSpace(text);
    return prettyOf(trimmed, JSONValue::parse(trimmed));
}

std::string prettyOf(std::string_view trimmed, const std::optional<JSONValue>& parsed) {
    return parsed ? parsed->pretty() : std::string(trimmed);
}

std::string_view trimBlanks(std::string_view text) {
    // Gives the byte length of a blank at the start of rest, or 0 when there is none. Line breaks
    // also count as 0, which is what stops the trimming at them.
    const auto blankAt = [](std::string_view rest) -> size_t {
        const size_t n = tools::bookmarks::spaceAt(rest);
        const std::string_view c = rest.substr(0, n);
        const bool lineBreak = c == "\n" || c == "\r" || c == "\v" || c == "\f" || c == "\u0085" ||
                               c == "\u2028" || c == "\u2029";
        return lineBreak ? 0 : n;
    };
    while (const size_t n = text.empty() ? 0 : blankAt(text)) {
        text.remove_prefix(n);
    }
    // The end: the last character that is not a blank, found walking forward.
    size_t end = 0;
    for (size_t at = 0; at < text.size();) {
        if (const size_t n = blankAt(text.substr(at))) {
            at += n;
            continue;
        }
        const auto lead = static_cast<unsigned char>(text[at]);
        // The UTF-8 lead byte tells the character's length: "é" starts with 0xC3 and takes two
        // bytes. The min below keeps at within the text when the last character is cut short.
        size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        at = std::min(text.size(), at + n);
        end = at;
    }
    return text.substr(0, end);
}

// Skips lines that are empty after trimming: "  \n\t\n go  \nrest" gives "go". Text with no such
// line gives an empty string.
std::string firstLine(std::string_view text) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trimBlanks(text.substr(0, end));
        if (!line.empty()) {
            return std::string(line);
        }
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return std::string();
}

std::string summary(std::string_view argumentsJSON) {
    const std::string_view trimmed = trimWhiteSpace(argumentsJSON);
    return summaryOf(trimmed, trimmed.empty() ? std::nullopt : JSONValue::parse(trimmed));
}

std::string summaryOf(std::string_view trimmed, const std::optional<JSONValue>& parsed) {
    if (trimmed.empty()) {
        return std::string();
    }
    std::string out;
    if (parsed && parsed->kind() == JSONValue::Kind::object) {
        const json& members = parsed->node();
        if (members.empty()) {
            return std::string();
        }
        // A lone scalar is shown without its name: {"hz":5} gives "5", while {"hz":5,"mode":"am"}
        // gives "hz 5 · mode am". A lone array or object keeps its name, as in "ids [1,2]".
        std::optional<std::string> alone =
            members.size() == 1 ? scalar(members.begin().value()) : std::nullopt;
        if (alone) {
            out = std::move(*alone);
        } else {
            for (const auto& [name, value] : members.items()) {
                if (!out.empty()) {
                    out += " \u00b7 ";
                }
                out += name;
                out += ' ';
                out += inlineText(value);
            }
        }
    } else {
        out = AISettings::oneLine(trimmed);
    }
    // The cut comes after composing, so one limit covers the lone value, the joined members and
    // the plain text alike.
    return cutGraphemes(out, summaryLimit);
}

std::string tokens(uint64_t n) {
    const auto oneDecimal = [](double v, const char* unit) {
        std::string s = fixedText(v, 1);
        // A zero decimal is dropped, so 2000 reads "2k" while 1500 reads "1.5k".
        if (s.ends_with(".0")) {
            s.resize(s.size() - 2);
        }
        return s + unit;
    };
    if (n < 1000) {
        return std::to_string(n);
    }
    if (n < 10000) {
        return oneDecimal(static_cast<double>(n) / 1000.0, "k");
    }
    if (n < 1000000) {
        // Adding 500 before the integer division rounds to the nearest thousand: 12499 gives "12k"
        // and 12500 gives "13k".
        return std::to_string((n + 500) / 1000) + "k";
    }
    return oneDecimal(static_cast<double>(n) / 1e6, "M");
}

} // namespace AssistantWords

} // namespace corvane::app
