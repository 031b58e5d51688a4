/*
 * Checks the short English texts the assistant shows: argument summaries, first lines, token
 * counts, action phrases, card notes, failure notices and the hint about Return. Most tests walk a
 * table, passing a row's input to one function and comparing the answer with the row's text.
 * SCOPED_TRACE puts the row's input into a failure message, and EXPECT lets the later rows still
 * run. The expected texts are exact, so a change of wording in the functions has to be made here
 * too.
 */
#include "CorvaneClient/Assistant/AssistantModels.hpp"
#include "CorvaneClient/Assistant/AssistantWords.hpp"
#include "CorvaneClient/Link/CorvaneError.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
namespace W = AssistantWords;

// A JSON object with one member shows just its value; with more, each value follows its key, in
// key order, so mode and frequency swap places. Text that is not an object is kept as it stands,
// apart from its blanks.
TEST(AssistantWordsTest, Summaries) {
    struct Case {
        std::string arguments;
        std::string summary;
    };
    // Eighty characters is the most a summary holds, so this string is the longest that comes back
    // whole. One more and the text is cut to 79 characters plus an ellipsis, which is again 80.
    const std::string eighty(80, 'x');
    // Nested values are written as compact JSON with sorted keys and an unescaped slash. The array
    // "[1,  2]" only has its run of blanks narrowed to one, which shows that it is not parsed and
    // written again. In the last row 78 letters and three accented ones make 81 characters, so one
    // accented letter stays before the ellipsis and its mark is not split off.
    const std::vector<Case> cases = {
        {"", ""},
        {"  \n ", ""},
        {"{}", ""},
        {R"({"frequency":"146.52"})", "146.52"},
        {R"({"mode":"nfm","frequency":"146.52"})", "frequency 146.52 \u00b7 mode nfm"},
        {R"({"bands":["2m","70cm"]})", R"(bands ["2m","70cm"])"},
        {R"({"o":{"z":1,"a":"x/y"},"n":null})", R"(n null · o {"a":"x/y","z":1})"},
        {"tune  to\n\t7   MHz ", "tune to 7 MHz"},
        {"12", "12"},
        {"[1,  2]", "[1, 2]"},
        {eighty, eighty},
        {eighty + "y", std::string(79, 'x') + "\u2026"},
        // A letter with its combining mark is one character.
        {std::string(78, 'x') + "e\u0301e\u0301e\u0301", std::string(78, 'x') + "e\u0301\u2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(W::summary(c.arguments), c.summary);
    }
}

// The answer is the first line with something other than blanks in it, trimmed at both ends. Text
// with no such line gives an empty string.
TEST(AssistantWordsTest, FirstLines) {
    struct Case {
        const char* text;
        const char* line;
    };
    // The last row has a no-break space and an em space at its ends, so trimming must know Unicode
    // blanks and not just the ASCII ones.
    const std::vector<Case> cases = {
        {"", ""},
        {"\n  \n\t\n", ""},
        {"\n   \n  stopped  \nmore", "stopped"},
        {"one\ntwo", "one"},
        {"\u00a0 word \u2003", "word"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(W::firstLine(c.text), c.line);
    }
}

// Counts under 1000 are written out, and larger ones are scaled to k or M with at most one
// decimal, where a decimal of zero is dropped.
TEST(AssistantWordsTest, TokenCounts) {
    struct Case {
        uint64_t n;
        const char* text;
    };
    // 1040 is 1.04k and rounds to 1k, while 1060 rounds to 1.1k. 9960 rounds up to 10k, and 12345
    // shows no decimal. The unit is chosen before rounding, so 999999 reads 1000k and not 1M.
    const std::vector<Case> cases = {
        {0, "0"},          {870, "870"},    {999, "999"},      {1000, "1k"},
        {1040, "1k"},      {1060, "1.1k"},  {1500, "1.5k"},    {2000, "2k"},
        {9960, "10k"},     {9999, "10k"},   {10000, "10k"},    {12345, "12k"},
        {999999, "1000k"}, {1000000, "1M"}, {1200000, "1.2M"}, {3000000, "3M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(W::tokens(c.n), c.text);
    }
}

// A phrase names the thing acted on when the arguments give a usable value, and falls back to a
// general wording when the value is missing, null or an id, or when the arguments are not JSON.
TEST(AssistantWordsTest, ActionPhrases) {
    struct Case {
        const char* tool;
        const char* arguments;
        const char* phrase;
    };
    // Numbers are accepted beside strings, so 146520000 is written out in full. Paths are cut to
    // their file name. When snapshot gets both a band and a frequency, the band wins. For stop,
    // all must be the JSON value true, as the string "true" still means one channel. A tool
    // without a phrase of its own is named with its underscores turned into blanks; "_" leaves no
    // name, and "Tune" shows that case counts.
    const std::vector<Case> cases = {
        {"tune", R"({"frequency":"146.52"})", "tune to 146.52"},
        {"tune", R"({"frequency":"chan_01HX"})", "tune the radio"},
        {"tune", R"({"frequency":null})", "tune the radio"},
        {"tune", R"({})", "tune the radio"},
        {"tune", "not json", "tune the radio"},
        {"tune", R"({"frequency":146520000})", "tune to 146520000"},
        {"add_bookmark", R"({"frequency":"146.52","name":"calling"})", "bookmark 146.52 as calling"},
        {"add_bookmark", R"({"name":"calling"})", "add a bookmark as calling"},
        {"remove_bookmark", R"({"bookmark":"calling"})", "remove the calling bookmark"},
        {"remove_bookmark", R"({"bookmark":"corv://bookmarks/3"})", "remove a bookmark"},
        {"import_chirp", R"({"path":"/home/me/radios/uv5r.csv"})",
         "import the channels in uv5r.csv into your bookmarks"},
        {"import_chirp", R"({})", "import the channels in a CHIRP file into your bookmarks"},
        {"delete_recording", R"({"recording":"rec_1"})", "delete a recording"},
        {"cancel_job", R"({"job":"job_1"})", "cancel a job"},
        {"scan", R"({"range":"2m"})", "scan 2m"},
        {"scan", R"({})", "scan the band"},
        {"record", R"({"target":"146.52","duration_s":30})", "record 146.52 for 30 s"},
        {"record", R"({"target":"chan_1","duration_s":2.5})", "record a channel for 2.5 s"},
        {"listen_summary", R"({"target":"162550k"})", "listen to 162550k"},
        {"listen_summary", R"({})", "listen to a channel"},
        {"snapshot", R"({"band":"airband","frequency":"1"})", "take a snapshot of the spectrum of airband"},
        {"snapshot", R"({"frequency":"118.0"})", "take a snapshot of the spectrum on 118.0"},
        {"start_decode_job", R"({"decoder":"adsb","frequency":"1090M"})", "run the adsb decoder on 1090M"},
        {"start_decode_job", R"({})", "run a decoder"},
        {"watch", R"({"decoder":"pocsag","frequency":"153.35"})", "watch for pocsag records on 153.35"},
        {"watch", R"({})", "watch for records"},
        {"set", R"({"param":"squelch_db","value":-30})", "set the squelch db to -30"},
        {"set", R"({"param":"squelch_db"})", "set the squelch db"},
        {"set", R"({"value":3})", "change a setting"},
        {"stop", R"({"all":true})", "stop every channel"},
        {"stop", R"({"all":"true"})", "stop a channel"},
        {"attach_device", R"({"path":"/tmp/demo.cf32"})", "attach a radio from demo.cf32"},
        {"attach_device", R"({})", "attach a radio"},
        {"show_band", R"({"band":"2m"})", "use the show band tool"},
        {"list_devices", "", "use the list devices tool"},
        {"_", "", "use a tool"},
        {"Tune", R"({"frequency":"1"})", "use the Tune tool"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        EXPECT_EQ(W::action(c.tool, c.arguments), c.phrase);
    }
    // The phrases above depend on this test: a value taken for an id is left out of the text. A
    // blank rules an id out, and "record" lacks the underscore of the rec_ prefix.
    EXPECT_TRUE(W::isID("corv://anything"));
    EXPECT_TRUE(W::isID("rec_01HX"));
    EXPECT_FALSE(W::isID("rec_ with a space"));
    EXPECT_FALSE(W::isID("record"));
    // Slashes at the end are ignored when the last part is looked for. A path of slashes alone has
    // no such part and comes back unchanged.
    EXPECT_EQ(W::fileName("a/b//"), "b");
    EXPECT_EQ(W::fileName("//"), "//");
}

// A reason may hold several clauses joined by semicolons. Known clauses become set sentences or
// nothing at all, and other text is kept, with a capital and a closing mark.
TEST(AssistantWordsTest, CardNotes) {
    struct Case {
        const char* reason;
        const char* note;
    };
    // Two kept jobs give the same sentence, which appears once. Owners of the radio are named by
    // the prefix in their brackets (app, job, cli, or another client for the rest), and two app
    // owners are still one window. "why not?" keeps its question mark and gets no full stop. An
    // unknown text with a semicolon in it stays in one piece.
    const std::vector<Case> cases = {
        {"", ""},
        {"delete the recording rec_1 (2m calling); its 3 parts go too",
         "Its files go with it, and this cannot be undone."},
        {"remove the bookmark calling", ""},
        {"import every channel in uv5r.csv", ""},
        {"start a kept recording", "It keeps running after this conversation ends, until it is cancelled."},
        {"add a webhook notifier: posts go to example.org", "Posts go to example.org."},
        {"cancel job_1: a job the assistant did not start", "The assistant did not start this job."},
        {"a third bookmark change this turn", "It is the third bookmark change this turn."},
        {"start paid transcription: about $0.12 for 20 minutes",
         "It is paid transcription: about $0.12 for 20 minutes."},
        {"the assistant read text received over the air; and so on",
         "The assistant read text received over the air; and so on."},
        {"another channel or client is using the radio: ch1 (146.520 MHz, app:Corvane), ch2 (146.5 MHz, "
         "job:scan), "
         "ch3 (7 MHz, cli:corv)",
         "It takes the radio from the window, a job and a corv command."},
        {"another channel or client is using the radio: ch1 (146.520 MHz, app:one), ch2 (1 MHz, app:two)",
         "It takes the radio from the window."},
        {"another channel or client is using the radio: ch1 (146.520 MHz, other:x)",
         "It takes the radio from another client."},
        {"another channel or client is using the radio", "It takes the radio from whoever is using it."},
        {"start a kept scan; start a kept recording",
         "It keeps running after this conversation ends, until it is cancelled."},
        {"why not?", "Why not?"},
        {"delete the recording rec_1; remove the bookmark x; a third bookmark change this turn",
         "Its files go with it, and this cannot be undone. It is the third bookmark change this turn."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(W::cardReason(c.reason), c.note);
    }
}

// The notice depends on the error code, the message and the action that failed. The action
// supplies the end of the sentence, such as "could not end the conversation".
TEST(AssistantWordsTest, FailureNotices) {
    struct Case {
        AssistantAction action;
        const char* code;
        const char* message;
        std::string text;
        bool settings;
    };
    // An empty message leaves no dangling colon: the rejected key sentence simply ends, and
    // INTERNAL shows its code instead. FAILED_PRECONDITION appears both with and without the
    // pointer to Settings, so the code alone does not decide it. Codes are matched with case,
    // which is why "unavailable" gets the plain wording with its message.
    const std::vector<Case> cases = {
        {AssistantAction::send, "CREDENTIAL_MISSING", "the secrets file cannot be read",
         "The assistant could not read its key: the secrets file cannot be read.", true},
        {AssistantAction::send, "CREDENTIAL_MISSING", "no key for anthropic",
         "The assistant has no key to call with. Add one in Settings (Ctrl+,), under AI.", true},
        {AssistantAction::send, "CREDENTIAL_MISSING", "",
         "The assistant has no key to call with. Add one in Settings (Ctrl+,), under AI.", true},
        {AssistantAction::start, "CREDENTIAL_REJECTED", "401",
         "The provider rejected the assistant\u2019s key: 401. Check it in Settings (Ctrl+,), under AI.",
         true},
        {AssistantAction::start, "CREDENTIAL_REJECTED", "",
         "The provider rejected the assistant\u2019s key. Check it in Settings (Ctrl+,), under AI.", true},
        {AssistantAction::start, "FAILED_PRECONDITION", "no model", W::noModel(), true},
        {AssistantAction::send, "FAILED_PRECONDITION", "the conversation is thinking",
         "The assistant could not take the message: the conversation is thinking", false},
        {AssistantAction::start, "UNAVAILABLE", "connect failed",
         "The daemon is not running, so the assistant could not start.", false},
        {AssistantAction::answerViewTool, "UNAVAILABLE", "",
         "The daemon is not running, so the assistant could not hear what the app did.", false},
        {AssistantAction::end, "INTERNAL", "", "The assistant could not end the conversation: INTERNAL",
         false},
        {AssistantAction::resolve, "unavailable", "x", "The assistant could not take the answer: x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.message);
        // Text and flag are checked separately, because the unreadable secrets file sets the flag
        // though its text never mentions Settings.
        const AssistantNotice n = W::failed(c.action, CorvaneError(c.code, c.message));
        EXPECT_EQ(n.text, c.text);
        EXPECT_EQ(n.pointsToSettings, c.settings);
    }
    EXPECT_EQ(W::noModel(),
              "The assistant needs a provider and a model. Choose them in Settings (Ctrl+,), under AI.");
    EXPECT_EQ(words(AssistantAction::stop), "stop");
}

// A waiting conversation gives different hints depending on who must act. A pending call that is
// not a view tool waits for the user; a view tool call is the app's own work, so the user is only
// told to wait for the assistant.
TEST(AssistantWordsTest, ReturnWaits) {
    v1::Conversation c;
    c.set_state(v1::CONVERSATION_WAITING);
    c.mutable_pending()->set_call_id("c1");
    EXPECT_EQ(W::returnWaits(nullptr), "Return sends once the assistant is done.");
    const ConversationView asking(c);
    EXPECT_EQ(W::returnWaits(&asking), "Return sends once you have answered.");
    // The flag is set after the first view has been checked, and a new view is built for it. The
    // first one is not read again, so the test does not depend on whether a view copies the
    // message.
    c.mutable_pending()->set_view_tool(true);
    const ConversationView working(c);
    EXPECT_EQ(W::returnWaits(&working), "Return sends once the assistant is done.");
}

} // namespace
} // namespace corvane::app
