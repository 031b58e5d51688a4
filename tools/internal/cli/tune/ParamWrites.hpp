#pragma once

#include "internal/cli/shell/tuning/VerbSession.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::cli {

// One row of the settings `corv set` knows.
struct SetParam {
    std::string name;
    std::string help;
    std::string forms; // comma separated, the first usable as an example
    bool formsInHelp = false;
};

const std::vector<SetParam>& setParams();
// The row of a parameter word after its alias is replaced; nullptr when it is no setting.
const SetParam* lookupSetParam(const std::string& word);
std::string setParamList();
// Status 2: the word is not a setting, with the list.
Error unknownParam(const std::string& word);
// Status 2: "<name> <why>; accepted: <forms>".
Error paramErr(const std::string& name, const Error& err);

// Whether an event shows the change applied; it may read the session's snapshot.
using Confirmed = std::function<bool(const v1::Event&)>;

struct SetWrites {
    std::vector<v1::ParamWrite> writes; // tags from 1
    Confirmed confirmed;
    uint64_t hz = 0;                 // the requested frequency for freq
    std::vector<std::string> stages; // the gain stage names written
};

// Writes of every parameter but gain; freq here, the channel's own parameters in buildChannelWrites.
Result<SetWrites> buildWrites(const Context& ctx, VerbSession& vs, const std::string& param,
                              const std::string& value, const std::optional<v1::Channel>& channel,
                              const std::optional<v1::Capture>& capture, bool retune);
Result<SetWrites> buildChannelWrites(const Context& ctx, VerbSession& vs, const std::string& param,
                                     const std::string& value, const std::optional<v1::Channel>& channel,
                                     const std::optional<v1::Capture>& capture);
Result<SetWrites> buildGainWrites(const VerbSession& vs, const std::string& value,
                                  const std::optional<v1::Capture>& capture);

// The outcome of one set: the event that confirmed it or carried its refusal.
struct SetResult {
    v1::Event event;
    std::optional<v1::WriteRejected> rejected;
    std::vector<std::string> stages;
    uint64_t hz = 0;
};

// Builds the writes, sends them on one WriteParams call and waits for the confirming event or a
// refusal of one of them.
Result<SetResult> applySet(const Context& ctx, VerbSession& vs, const std::string& param,
                           const std::string& value, const std::optional<v1::Channel>& channel,
                           const std::optional<v1::Capture>& capture, bool retune);

} // namespace corvane::tools::cli
