/*
 * Checks which copies AssistantController::absorb accepts. Each row builds a fresh controller,
 * seeds it through hold when it has a held copy, passes one copy to absorb, then compares the
 * number of onChange calls and the stored conversation with the row's expectation.
 */
#include "CorvaneClient/Assistant/AssistantController.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using namespace std::chrono_literals;

v1::Conversation conversation(const std::string& id, uint64_t seq, const std::string& text = "hello") {
    v1::Conversation c;
    c.set_conversation_id(id);
    c.set_seq(seq);
    c.add_turns()->set_text(text);
    return c;
}

AssistantController controller() {
    // Returned as a prvalue, so the caller's object is built in place without a copy or move.
    return AssistantController(nullptr, {}, {250ms, 1s, 2s, 5s});
}

// Copies reach the controller from its calls, its watch and the mirror in any order: only a newer
// copy of the held conversation counts.
TEST(AssistantControllerTest, AbsorbTakesOnlyANewerCopyOfTheHeldConversation) {
    struct Case {
        const char* name;
        std::optional<v1::Conversation> held;
        v1::Conversation given;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"nothing held", std::nullopt, conversation("conv_1", 5), false},
        {"newer copy", conversation("conv_1", 4), conversation("conv_1", 5, "later"), true},
        {"same seq", conversation("conv_1", 5), conversation("conv_1", 5, "other text"), false},
        {"older copy", conversation("conv_1", 5), conversation("conv_1", 3, "earlier"), false},
        {"another conversation", conversation("conv_1", 4), conversation("conv_2", 9), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssistantController a = controller();
        if (c.held) {
            a.hold(*c.held);
        }
        // The callback is installed after hold, so the count covers absorb alone.
        int told = 0;
        a.onChange = [&](const AssistantController& changed) {
            EXPECT_EQ(&changed, &a);
            ++told;
        };
        a.absorb(c.given);
        EXPECT_EQ(told, c.taken ? 1 : 0);
        // The conditional yields a temporary optional; binding it to a const reference keeps it
        // alive until the iteration ends.
        const auto& want = c.taken ? std::optional(c.given) : c.held;
        ASSERT_EQ(a.conversation().has_value(), want.has_value());
        if (want) {
            // Comparing whole serialised messages also catches a wrong text, which matters in the
            // "same seq" row, where both copies carry seq 5.
            EXPECT_EQ(a.conversation()->SerializeAsString(), want->SerializeAsString());
        }
    }
}

} // namespace
} // namespace corvane::app
