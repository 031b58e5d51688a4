#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "internal/ui/Style.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <corvane/v1/ai.pb.h>

#include <iosfwd>
#include <string>
#include <vector>

namespace corvane::tools::cli {

// ListConversations, newest first by last turn (or start, without a turn), stable.
Result<std::vector<corvane::v1::Conversation>> listConversations(const Context& ctx, Client& client);
void sortNewestFirst(std::vector<corvane::v1::Conversation>& list);
// The idle, thinking or waiting conversation with the latest turn; null when there is none.
const corvane::v1::Conversation* newestOpenConversation(const std::vector<corvane::v1::Conversation>& list);
std::string firstWords(const corvane::v1::Conversation& conv);
MaybeError renderConversations(std::ostream& out, const ui::Style& style,
                               const std::vector<corvane::v1::Conversation>& list);
// By whole id, else by a unique prefix; status 2 otherwise.
Result<corvane::v1::Conversation> findConversation(const std::vector<corvane::v1::Conversation>& list,
                                                   const std::string& reference);
std::string conversationSummary(const ui::Style& style, const corvane::v1::Conversation& conv);

MaybeError runAskList(const Context& ctx, App& app);
MaybeError runAskDelete(const Context& ctx, App& app, const std::string& reference, bool yes);

} // namespace corvane::tools::cli
