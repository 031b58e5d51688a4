/*
 * Lists, resolves and deletes the assistant's conversations for the command line, with the daemon
 * holding the data. Both commands start from listConversations, which fetches them in one call and
 * sorts them, and no list is kept between commands. The listing goes out as a table or as JSON. A
 * delete resolves the typed reference against a fresh list, asks for confirmation unless told not
 * to, and only then sends the whole id back to the daemon.
 */
#include "internal/cli/ai/AskList.hpp"

#include "internal/assistant/Model.hpp"

#include "internal/cli/ai/AICommandCalls.hpp"
#include "internal/cli/ai/AIUsage.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/Output.hpp"
#include "internal/cli/shell/records/RecordingCells.hpp"
#include "internal/cli/shell/tuning/Wording.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <algorithm>
#include <istream>
#include <ostream>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

namespace {

// A last turn of 0 means no turn yet, so the start time stands in. One started at 90 without a
// turn sorts above one started at 10 whose last turn was at 50.
int64_t sortKey(const v1::Conversation& c) {
    return c.last_turn_at_ns() != 0 ? c.last_turn_at_ns() : c.started_at_ns();
}

std::string stateWord(v1::ConversationState s) {
    switch (s) {
    case v1::CONVERSATION_IDLE:
        return "idle";
    case v1::CONVERSATION_THINKING:
        return "thinking";
    case v1::CONVERSATION_WAITING:
        return "waiting";
    case v1::CONVERSATION_ENDED:
        return "ended";
    case v1::CONVERSATION_FAILED:
        return "failed";
    // A state outside the five above still gets a cell in the table.
    default:
        return "-";
    }
}

} // namespace

void sortNewestFirst(std::vector<v1::Conversation>& list) {
    std::stable_sort(list.begin(), list.end(), [](const v1::Conversation& a, const v1::Conversation& b) {
        return sortKey(a) > sortKey(b);
    });
}

Result<std::vector<v1::Conversation>> listConversations(const Context& ctx, Client& client) {
    auto got = client.call<v1::ListConversationsResponse>(
        ctx, [&](grpc::ClientContext* cc, v1::ListConversationsResponse* resp) {
            return client.AssistantStub().ListConversations(cc, v1::ListConversationsRequest(), resp);
        });
    if (!got) {
        return got.error();
    }
    std::vector<v1::Conversation> list(got->conversations().begin(), got->conversations().end());
    sortNewestFirst(list);
    return list;
}

// The result points into the list, so it is valid only while the caller keeps that list alive and
// unchanged.
const v1::Conversation* newestOpenConversation(const std::vector<v1::Conversation>& list) {
    const v1::Conversation* best = nullptr;
    for (const auto& c : list) {
        const auto s = c.state();
        if (s != v1::CONVERSATION_IDLE && s != v1::CONVERSATION_THINKING && s != v1::CONVERSATION_WAITING) {
            continue;
        }
        // This compares the raw last turn, not sortKey, so a conversation without a turn loses to
        // one that has any. With A started at 10 and last turned at 50, and B started at 90
        // without a turn, A wins here although sortNewestFirst puts B first. The start time only
        // breaks ties, and on a full tie the earlier element stays.
        if (best == nullptr || c.last_turn_at_ns() > best->last_turn_at_ns() ||
            (c.last_turn_at_ns() == best->last_turn_at_ns() && c.started_at_ns() > best->started_at_ns())) {
            best = &c;
        }
    }
    return best;
}

// The first user turn decides even if its text collapses to nothing; later turns are not tried.
// The result is empty when the user has said nothing, and callers test for that.
std::string firstWords(const v1::Conversation& conv) {
    for (const auto& t : conv.turns()) {
        if (t.role() == v1::ROLE_USER) {
            return assistant::collapseSpace(t.text());
        }
    }
    return {};
}

MaybeError renderConversations(std::ostream& out, const ui::Style& style,
                               const std::vector<v1::Conversation>& list) {
    std::vector<column> cols = {makeColumn("ID", 16, 0), makeColumn("STARTED", 0, 2),
                                makeColumn("LAST TURN", 0, 1), makeColumn("STATE", 0, 0),
                                makeColumn("FIRST WORDS", 11, 0)};
    // Each pass pushes exactly one cell to every column, which keeps the rows aligned.
    for (const auto& c : list) {
        cols[0].cells.push_back(style.Muted(c.conversation_id()));
        cols[1].cells.push_back(recordingClock(c.started_at_ns()));
        cols[2].cells.push_back(c.last_turn_at_ns() == 0 ? "-" : recordingClock(c.last_turn_at_ns()));
        cols[3].cells.push_back(inkState(style, stateWord(c.state())));
        const std::string words = firstWords(c);
        cols[4].cells.push_back(words.empty() ? "-" : words);
    }
    if (auto printed = printColumns(out, style, std::move(cols)); !printed) {
        return printed.error();
    }
    if (list.empty()) {
        writeWrapped(out, style, "(no conversations; start one with: corv ask \"what is on 2m?\")");
    }
    // A stream keeps its failed state, so this one test also catches an earlier write that failed.
    return out ? std::nullopt : MaybeError(Error::text("cannot write the conversations table"));
}

Result<v1::Conversation> findConversation(const std::vector<v1::Conversation>& list,
                                          const std::string& reference) {
    std::vector<const v1::Conversation*> matches;
    for (const auto& c : list) {
        // A whole id wins at once, even when it also begins other ids: with conv_1 and conv_12
        // listed, conv_1 finds the first and is not ambiguous.
        if (c.conversation_id() == reference) {
            return c;
        }
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. An empty reference would match every id; runAskDelete turns blank ones away
        // beforehand.
        if (c.conversation_id().rfind(reference, 0) == 0) {
            matches.push_back(&c);
        }
    }
    if (matches.size() == 1) {
        return *matches[0];
    }
    if (matches.empty()) {
        return usageError(
            Error::text("no conversation called " + reference + "; corv ask --list lists them"));
    }
    std::string ids;
    for (const auto* m : matches) {
        ids += (ids.empty() ? "" : ", ") + m->conversation_id();
    }
    return usageError(Error::text(reference + " names " + std::to_string(matches.size()) +
                                  " conversations (" + ids + "); give the whole id"));
}

// Counts turns of every role but quotes only the user's first words, as in: the conversation
// started <clock> (3 turns), "what is on 2m?". Without such words the quoted part is dropped.
std::string conversationSummary(const ui::Style& style, const v1::Conversation& conv) {
    const int turns = conv.turns_size();
    std::string out = "the conversation started " + recordingClock(conv.started_at_ns()) + " (" +
                      (turns == 1 ? std::string("1 turn") : std::to_string(turns) + " turns") + ")";
    const std::string words = firstWords(conv);
    if (!words.empty()) {
        out += ", \"" + style.Truncate(words, 40) + "\"";
    }
    return out;
}

MaybeError runAskList(const Context& ctx, App& app) {
    auto list = withDaemon(ctx, app, [&](Client& client) { return listConversations(ctx, client); });
    if (!list) {
        return app.notRunning(list.error());
    }
    if (app.JSON) {
        // The response is rebuilt from the sorted list, so JSON readers get the same order as the
        // table.
        v1::ListConversationsResponse resp;
        for (const auto& c : *list) {
            *resp.add_conversations() = c;
        }
        return app.printJSON(resp);
    }
    return renderConversations(*app.Stdout, tableStyle(app), *list);
}

namespace {

// Works in a fixed order: list, resolve, confirm, delete. An unknown or ambiguous reference
// therefore ends before the prompt.
MaybeError deleteConversation(const Context& ctx, App& app, Client& client, const std::string& ref,
                              bool yes) {
    auto list = listConversations(ctx, client);
    if (!list) {
        return app.notRunning(list.error());
    }
    auto found = findConversation(*list, ref);
    if (!found) {
        return found.error();
    }
    if (!yes) {
        *app.Stderr << "Delete " << conversationSummary(app.ErrStyle, *found) << "? [y/N] " << std::flush;
        // At end of input the answer stays empty, which counts as no. Only y or yes, in any case
        // and with surrounding space, goes on.
        std::string answer;
        std::getline(*app.Stdin, answer);
        const std::string a = LowerASCII(TrimSpace(answer));
        if (a != "y" && a != "yes") {
            *app.Stderr << "Kept " << found->conversation_id() << "; nothing was deleted.\n";
            // Declining is a normal outcome, so it returns no error.
            return std::nullopt;
        }
    }
    v1::ConversationRef r;
    // The id comes from the resolved conversation, since the typed reference may be just a prefix.
    r.set_conversation_id(found->conversation_id());
    auto deleted = callDaemon<v1::Empty>(ctx, app, client, [&](grpc::ClientContext* cc, v1::Empty* resp) {
        return client.AssistantStub().DeleteConversation(cc, r, resp);
    });
    if (!deleted) {
        return deleted.error();
    }
    *app.Stderr << app.ErrStyle.Ok("Deleted") << " " << found->conversation_id() << "\n";
    // The prompt and the messages go to stderr, which leaves stdout to the JSON alone.
    if (app.JSON) {
        return app.printJSON(*deleted);
    }
    return std::nullopt;
}

} // namespace

MaybeError runAskDelete(const Context& ctx, App& app, const std::string& reference, bool yes) {
    const std::string ref(TrimSpace(reference));
    if (ref.empty()) {
        return usageError(Error::text("--delete needs a conversation id; corv ask --list lists them"));
    }
    // IsInTTY may be unset, and that counts as no terminal. Testing here, before withDaemon, means
    // a script without --yes is refused without any daemon call.
    if (!yes && !(app.IsInTTY && app.IsInTTY())) {
        return usageError(
            Error::text("stdin is not a terminal, so nobody can confirm the delete. Run: corv ask --delete " +
                        reference + " --yes"));
    }
    return withDaemon(ctx, app,
                      [&](Client& client) { return deleteConversation(ctx, app, client, ref, yes); });
}

} // namespace corvane::tools::cli
