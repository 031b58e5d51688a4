#pragma once

#include "internal/assistant/ToolResult.hpp"
#include "pkg/corvane/base/Context.hpp"

#include <corvane/v1/control.pb.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::assistant {

struct UndoEntry {
    std::string tool; // "tune" or "set"
    std::string channel;
    std::string param;
    std::string old;
    bool takeOver = false;
    std::string shown;
    bool cannot = false;
};

// Calls a tool of the server: name and arguments as JSON text.
using ToolCaller = std::function<ToolResult(const std::string& name, const std::string& arguments)>;

// What the assistant's own tunes and sets did, newest last, so "undo" can take them back.
class UndoStack {
public:
    void noteTune(const ToolResult& result);
    void noteSet(const std::optional<corvane::v1::GetStateResponse>& before, const nlohmann::json& args,
                 const ToolResult& result);
    ToolResult undo(const ToolCaller& call);
    const std::vector<UndoEntry>& entries() const { return entries_; }

private:
    std::vector<UndoEntry> entries_;
};

// get_state through the caller, decoded; none when the call fails or the JSON does not decode.
std::optional<corvane::v1::GetStateResponse> readState(const ToolCaller& call);
std::string channelValue(const corvane::v1::GetStateResponse& state, const std::string& channel,
                         const std::string& param);
std::string gainValue(const corvane::v1::Capture& capture);

} // namespace corvane::tools::assistant
