/*
 * Checks the helpers behind the conversation list: which open conversation is newest, how a list
 * is ordered, how a typed reference finds its conversation, and how one is put into words. The
 * input comes from conv, whose records carry an id, a state, two times and at most one user turn.
 * Refusals are compared by their full text, so a change of wording has to be made here too.
 */
#include "internal/cli/ai/AskList.hpp"
#include "internal/ui/Style.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace corvane::tools::cli {
namespace {

namespace v1 = corvane::v1;

v1::Conversation conv(const std::string& id, v1::ConversationState state, int64_t started, int64_t last,
                      const std::string& first = "") {
    v1::Conversation c;
    c.set_conversation_id(id);
    c.set_state(state);
    c.set_started_at_ns(started);
    c.set_last_turn_at_ns(last);
    // An empty first leaves the conversation with no turns at all, not with one blank turn.
    if (!first.empty()) {
        auto* t = c.add_turns();
        t->set_role(v1::ROLE_USER);
        t->set_text(first);
    }
    return c;
}

TEST(AskList, NewestOpenAndOrder) {
    std::vector<v1::Conversation> list = {
        conv("conv_a", v1::CONVERSATION_ENDED, 1, 900),   conv("conv_b", v1::CONVERSATION_IDLE, 5, 100),
        conv("conv_c", v1::CONVERSATION_WAITING, 6, 100), conv("conv_d", v1::CONVERSATION_IDLE, 7, 0),
        conv("conv_e", v1::CONVERSATION_FAILED, 8, 1000),
    };
    // conv_e and conv_a have later turns but are failed and ended, so neither counts as open.
    // conv_b and conv_c tie at 100, and conv_c must win.
    const v1::Conversation* open = newestOpenConversation(list);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->conversation_id(), "conv_c");
    EXPECT_EQ(newestOpenConversation({conv("x", v1::CONVERSATION_ENDED, 1, 1)}), nullptr);
    sortNewestFirst(list);
    std::vector<std::string> ids;
    for (const auto& c : list) {
        ids.push_back(c.conversation_id());
    }
    // The sort ignores state, and conv_b comes ahead of conv_c at their shared 100.
    EXPECT_EQ(ids, (std::vector<std::string>{"conv_e", "conv_a", "conv_b", "conv_c", "conv_d"}));
}

TEST(AskList, FindByIdOrPrefix) {
    const std::vector<v1::Conversation> list = {conv("conv_01A", v1::CONVERSATION_IDLE, 1, 0),
                                                conv("conv_01AB", v1::CONVERSATION_IDLE, 2, 0),
                                                conv("conv_02", v1::CONVERSATION_IDLE, 3, 0)};
    struct Case {
        std::string ref;
        std::string want; // id, or the refusal
    };
    // conv_01A is also a prefix of conv_01AB, so an exact id has to win over prefix matches;
    // conv_0 fits three ids and is refused.
    const Case cases[] = {
        {"conv_01A", "conv_01A"},
        {"conv_02", "conv_02"},
        {"conv_0", "conv_0 names 3 conversations (conv_01A, conv_01AB, conv_02); give the whole id"},
        {"conv_01AB", "conv_01AB"},
        {"conv_9", "no conversation called conv_9; corv ask --list lists them"},
    };
    for (const auto& c : cases) {
        auto got = findConversation(list, c.ref);
        EXPECT_EQ(got ? got->conversation_id() : got.error().message(), c.want) << c.ref;
        if (!got) {
            EXPECT_EQ(findExit(got.error())->code, 2);
        }
    }
}

TEST(AskList, WordsAndTable) {
    const auto c = conv("conv_1", v1::CONVERSATION_IDLE, 1, 0, "  tune\n to   446.1625 ");
    EXPECT_EQ(firstWords(c), "tune to 446.1625");
    ui::Style style = ui::plainStyle();
    style.width = 0;
    std::ostringstream out;
    ASSERT_FALSE(renderConversations(out, style, {}).has_value());
    EXPECT_NE(out.str().find("(no conversations; start one with: corv ask \"what is on 2m?\")"),
              std::string::npos);
    // rfind from position 0 can match only at the start, so the header row must come first even
    // for an empty list.
    EXPECT_EQ(out.str().rfind("ID", 0), 0u);
    EXPECT_EQ(conversationSummary(style, c).substr(conversationSummary(style, c).find('(')),
              "(1 turn), \"tune to 446.1625\"");
}

} // namespace
} // namespace corvane::tools::cli
