#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::app {

// What an opened tool step shows: its arguments as pairs, its result as a small table of records or
// as tidied text, and both pretty-printed for the JSON view. Every parse failure falls back to a
// plainer form. The JSON view's texts are printed only when asked for.
struct StepDetail {
    static constexpr int rowLimit = 8;
    static constexpr int columnLimit = 3;

    struct Argument {
        std::string key; // empty for the one pair of arguments that are not an object
        std::string value;
        friend bool operator==(const Argument&, const Argument&) = default;
    };
    struct Table {
        std::vector<std::string> columns;
        std::vector<std::vector<std::string>> rows;
        int64_t more = 0;
        // "… 12 more"; none when nothing was left out.
        std::optional<std::string> moreWords() const;
        friend bool operator==(const Table&, const Table&) = default;
    };
    struct Column {
        std::string key;
        std::string title;
        bool isFrequency = false;
        friend bool operator==(const Column&, const Column&) = default;
    };
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    using Result = std::variant<None, std::string, Table>;

    std::vector<Argument> arguments;
    Result result;
    // The texts as given, trimmed of white space; the arguments are empty when they are "{}".
    std::string argumentsText;
    std::string resultJSONText;

    StepDetail(std::string_view argumentsJSON, std::string_view resultText, std::string_view resultJSON);
    bool hasJSON() const { return !resultJSONText.empty() || !argumentsText.empty(); }
    // The pretty-printed forms for the JSON view.
    std::string argumentsJSON() const;
    std::string resultJSON() const;

    static std::vector<Argument> argumentPairs(std::string_view argumentsJSON);
    static std::optional<Table> table(std::string_view resultJSON);
    static std::vector<Column> columns(const nlohmann::json& records);
    static std::string compact(std::string_view resultText);

    friend bool operator==(const StepDetail&, const StepDetail&) = default;
};

} // namespace corvane::app
