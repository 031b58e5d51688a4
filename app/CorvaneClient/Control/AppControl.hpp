#pragma once

#include "CorvaneClient/Assistant/JSONValue.hpp"
#include "CorvaneClient/Control/ControlJSON.hpp"
#include "CorvaneClient/Link/Environment.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

// The file side of the app's automation channel: the directory a driver names, its files, and the
// one way every file of the channel is written.
struct AppControl {
    static constexpr const char* environmentKey = "CORVANE_APP_CONTROL";
    static constexpr int pollMilliseconds = 100;
    static constexpr const char* readyName = "ready.json";
    static constexpr const char* commandsName = "commands.jsonl";
    static constexpr const char* outName = "out";

    // CORVANE_APP_CONTROL as it stands, when present and not empty.
    static std::optional<std::string> directory(const Environment& env);
    // A stage file or a control directory is named: the window is for a driver or a picture.
    static bool isStaged(const Environment& env);

    // Readers of `destination` see the old file or the whole new one. The temporary
    // ".<name>.<pid>.tmp" beside it is made exclusively (never through a link), synced, renamed over
    // the destination, and removed only when this call made it. Throws std::system_error naming the
    // path.
    static void writeReplacing(std::string_view bytes, const std::filesystem::path& destination);

    // Compact JSON, keys sorted at every level, "/" unescaped; ControlError when the value cannot be
    // written (a number that is not finite).
    static std::string encoded(const nlohmann::json& value) { return ControlJSON::write(value); }
    template <class Record>
    requires requires(const Record& r) { r.json(); }
    static std::string encoded(const Record& record) { return encoded(record.json()); }
};

// What the app writes into ready.json once its window exists.
struct ControlReady {
    bool ok = false;
    int64_t pid = 0;
    int64_t windowNumber = 0;
    double scale = 1;
    std::string error;

    nlohmann::json json() const;
    // Every key required with its type; ControlError naming the first that is not.
    static ControlReady fromJSON(const nlohmann::json& value);
    static ControlReady read(std::string_view bytes);

    friend bool operator==(const ControlReady&, const ControlReady&) = default;
};

// One answer file, out/<id>.json.
struct ControlAnswer {
    int64_t id = 0;
    bool ok = false;
    std::string error;
    std::vector<std::string> files;
    JSONValue result;

    // "out/<id>.json", relative to the control directory.
    static std::string path(int64_t id);
    // Any record through its JSON form, so the answer carries the record's keys.
    static JSONValue resultOf(const nlohmann::json& record);
    template <class Record>
    requires requires(const Record& r) { r.json(); }
    static JSONValue resultOf(const Record& record) { return resultOf(record.json()); }

    nlohmann::json json() const;
    static ControlAnswer fromJSON(const nlohmann::json& value);
    static ControlAnswer read(std::string_view bytes);

    friend bool operator==(const ControlAnswer&, const ControlAnswer&) = default;
};

// Cuts the bytes appended to commands.jsonl into trimmed, non-blank lines. A line that reaches
// lineLimit bytes without its line feed is dropped whole: it is counted, skipped up to its line feed,
// and pending never holds that much.
struct ControlLines {
    static constexpr std::size_t lineLimit = std::size_t{1} << 20;
    static constexpr const char* overlongReason = "the line is not a command: longer than 1 MiB";

    std::string pending;

    std::vector<std::string> append(std::string_view chunk);
    // How many lines were dropped for their length since the last call.
    std::size_t takeOverlong();

private:
    void finish(std::string_view line, std::vector<std::string>& out);

    bool skipping_ = false;
    std::size_t overlong_ = 0;
};

} // namespace corvane::app
