#pragma once

#include "internal/assistant/ToolResult.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <corvane/v1/ai.pb.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace corvane::tools::assistant {

struct Decision {
    std::string reason;
    std::vector<std::string> rows;
    std::vector<corvane::v1::ApprovalScope> offers;
    std::string reported;
    std::string allowedBy;
    bool asks() const { return !reason.empty(); }
};

struct Grant {
    std::vector<std::string> rows;
    std::string callID;
};

// Which calls wait for the user, and what the user's answers allow later.
class Policy {
public:
    corvane::v1::ApprovalMode mode = corvane::v1::APPROVAL_MODE_ASK;
    // A decoder name to its canonical name; unset: names resolve to themselves.
    std::function<Result<std::string>(const std::string&)> resolveDecoder;

    void beginTurn() { bookmarkWrites_ = 0; }
    void received() { readReceived_ = true; }
    bool hasReadReceived() const { return readReceived_; }
    Decision check(const std::string& tool, const nlohmann::json& args, bool isWrite);
    // Grants a conversation-wide approval when it was offered and given.
    bool resolve(const Decision& decision, const std::string& callID,
                 const corvane::v1::ActionResolved& resolution, Grant& grant);
    void grant(const std::vector<std::string>& rows, const std::string& callID);
    void ran(const std::string& tool, const nlohmann::json& args, const ToolResult& result);
    const std::map<std::string, std::string>& grants() const { return grants_; }

private:
    std::string whoIsListening() const;
    Result<std::string> decoder(const std::string& name) const;

    std::map<std::string, std::string> grants_;
    std::set<std::string> ownJobs_;
    std::string lastRefusal_;
    bool readReceived_ = false;
    int bookmarkWrites_ = 0;
};

// A boolean argument is set only when present and a JSON true; a text argument is the string, or
// the value's usual printed form.
bool boolArg(const nlohmann::json& args, const std::string& name);
std::string textArg(const nlohmann::json& args, const std::string& name);

} // namespace corvane::tools::assistant
