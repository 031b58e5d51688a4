#pragma once

#include "internal/assistant/Model.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace corvane::tools::assistant {

// One canned response of a script file.
struct ScriptLine {
    std::string text;
    std::string tool;
    std::string args; // raw JSON; empty when absent
    int64_t sleepMs = 0;
    std::string stopReason;
    Usage usage;
};

// Canned responses, one per step, and an optional record of every request.
class Scripted : public Model, public SkippingModel {
public:
    std::vector<ScriptLine> lines;
    std::string record; // path; empty for none
    // The provider key, masked in record lines as in the transcript.
    std::string key;

    Result<Response> respond(const Context& ctx, const std::string& system, const std::vector<ToolDef>& tools,
                             const std::vector<Message>& transcript) override;
    void skip(size_t n) override;

private:
    std::mutex mu_;
    size_t next_ = 0;
};

Result<std::vector<ScriptLine>> parseScript(const std::string& text, const std::string& path);
Result<std::unique_ptr<Scripted>> loadScript(const std::string& path);

// The transcript's masking: the key and its JSON-escaped form become "[key]".
std::string maskTranscriptLine(std::string_view line, std::string_view key);
// Appends bytes to a file opened write-only for appending (0600, created when missing).
MaybeError appendRecord(const std::string& path, const std::string& line);

} // namespace corvane::tools::assistant
