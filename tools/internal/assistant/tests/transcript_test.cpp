/*
 * Checks the transcript file from writing to resuming. Messages and grants are appended as JSON
 * lines with the key masked, loaded back by a parser that counts the lines it cannot use, and
 * merged into alternating messages. answerDanglingCalls then gives each tool call without a result
 * an interrupted one. The fixture gives each file test a directory of its own, while the parser
 * and the dangling calls are tested in memory.
 */
#include "common/tests/support/FileText.hpp"
#include "internal/assistant/Json.hpp"
#include "internal/assistant/Scripted.hpp"
#include "internal/assistant/Transcript.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane::tools::assistant {
namespace {

using corvane::testing::contents;

class TranscriptFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/corv-transcript-XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/transcript.jsonl";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
    std::string path_;
};

TEST_F(TranscriptFile, MasksTheKeyAndItsEscapedForm) {
    // The quote and the backslash make the key look different once it is written as JSON. Masking
    // only the raw form would miss it in the file.
    const std::string key = "sk-\"quoted\\key";
    const Message m{"user", {textBlock("my key is " + key), toolResultBlock("t1", "echo: " + key)}};
    // The append gives an optional error, so having a value means that it failed.
    ASSERT_FALSE(appendTranscript(path_, m, key).has_value());
    const std::string text = contents(path_);
    // This word has no character that JSON escapes, so it would be found whichever form of the key
    // had leaked.
    EXPECT_EQ(text.find("quoted"), std::string::npos) << text;
    EXPECT_NE(text.find("my key is [key]"), std::string::npos) << text;
    EXPECT_NE(text.find("echo: [key]"), std::string::npos) << text;
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode. What is left must be read and write for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A record line is masked the same way.
    EXPECT_EQ(maskTranscriptLine(encodeMessages({m}), key).find("quoted"), std::string::npos);
}

TEST_F(TranscriptFile, ATornLineStaysALineOfItsOwn) {
    { std::ofstream(path_) << "{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":\"to"; }
    // The torn line has no newline at its end. The append has to start a new line first, or the
    // greeting would be glued to the fragment and both would be lost. As it is, one line is
    // skipped and one is loaded.
    ASSERT_FALSE(appendTranscript(path_, {"user", {textBlock("hello")}}, "").has_value());
    auto loaded = loadTranscript(path_);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->skipped, 1u);
    ASSERT_EQ(loaded->messages.size(), 1u);
    EXPECT_EQ(loaded->messages[0].content, std::vector<Block>{textBlock("hello")});
}

TEST_F(TranscriptFile, GrantsRoundTrip) {
    ASSERT_FALSE(appendGrant(path_, {{"take over a radio", "write after received text"}, "c3"}).has_value());
    EXPECT_EQ(contents(path_),
              "{\"role\":\"grant\",\"grant\":{\"rows\":[\"take over a radio\",\"write after received text\"],"
              "\"call_id\":\"c3\"}}\n");
    auto loaded = loadTranscript(path_);
    ASSERT_TRUE(loaded.ok());
    ASSERT_EQ(loaded->grants.size(), 1u);
    EXPECT_EQ(loaded->grants[0].callID, "c3");
    EXPECT_EQ(loaded->grants[0].rows.size(), 2u);
}

TEST_F(TranscriptFile, AMissingFileIsAnError) {
    EXPECT_FALSE(loadTranscript(path_).ok());
}

TEST(LoadTranscript, LinesAndHowTheyAreKept) {
    const std::string user1 = R"({"role":"user","content":[{"type":"text","text":"one"}]})";
    // The space before 1.0 matters: parsing the input and printing it again would lose it, which
    // the last check of this test would notice.
    const std::string asst =
        R"({"role":"assistant","content":[{"type":"tool_use","id":"u1","name":"tune","input":{"frequency": 1.0}}]})";
    const std::string result =
        R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"u1","content":"ok"}]})";
    const std::string user2 = R"({"role":"user","content":[{"type":"text","text":"two"}]})";
    struct Case {
        std::string name;
        std::string text;
        size_t messages;
        size_t skipped;
        size_t grants;
    };
    // The numbers are messages, skipped lines and grants. In the case with blank lines, the empty
    // and the all-space line count as nothing, while the system role, the empty content and the
    // line that is not JSON make three skipped.
    const Case cases[] = {
        {"assistant first is skipped", asst + "\n" + user1 + "\n", 1, 1, 0},
        {"two user lines make one message", user1 + "\n" + asst + "\n" + result + "\n" + user2 + "\n", 3, 0,
         0},
        {"grant without call id", user1 + "\n{\"role\":\"grant\",\"grant\":{\"rows\":[\"x\"]}}\n", 1, 1, 0},
        {"blank lines and other roles",
         "\n  \n" + user1 +
             "\n{\"role\":\"system\",\"content\":[{\"type\":\"text\"}]}\n"
             "{\"role\":\"user\",\"content\":[]}\nnot json\n",
         1, 3, 0},
        {"grant kept", user1 + "\n{\"role\":\"grant\",\"grant\":{\"rows\":[\"x\"],\"call_id\":\"c1\"}}\n", 1,
         0, 1},
    };
    for (const auto& c : cases) {
        const auto loaded = parseTranscript(c.text);
        EXPECT_EQ(loaded.messages.size(), c.messages) << c.name;
        EXPECT_EQ(loaded.skipped, c.skipped) << c.name;
        EXPECT_EQ(loaded.grants.size(), c.grants) << c.name;
    }
    const auto merged = parseTranscript(user1 + "\n" + asst + "\n" + result + "\n" + user2 + "\n");
    // The tool result and the user's next text are two lines in the file but both have the user
    // role, so they become one message with two blocks in file order.
    ASSERT_EQ(merged.messages[2].content.size(), 2u);
    EXPECT_EQ(merged.messages[2].content[1], textBlock("two"));
    // The input is kept as written.
    EXPECT_EQ(merged.messages[1].content[0].input, "{\"frequency\": 1.0}");
}

TEST(AnswerDanglingCalls, InterruptedResultsGoFirstOrAtTheEnd) {
    const Block a = toolUseBlock("a", "tune", "{}");
    const Block b = toolUseBlock("b", "set", "{}");
    const Block answeredB = toolResultBlock("b", "done");
    const Block interruptedA = toolResultBlock("a", std::string(kInterrupted), true);
    struct Case {
        std::vector<Message> in;
        std::vector<Message> want;
    };
    // In the first case only b was answered, so a's interrupted result goes in front of the blocks
    // already in the user message. In the second no user message follows the call, so one is added
    // to hold it. The third has nothing open and must come back unchanged.
    const Case cases[] = {
        {{{"user", {textBlock("go")}}, {"assistant", {a, b}}, {"user", {answeredB, textBlock("next")}}},
         {{"user", {textBlock("go")}},
          {"assistant", {a, b}},
          {"user", {interruptedA, answeredB, textBlock("next")}}}},
        {{{"user", {textBlock("go")}}, {"assistant", {textBlock("x"), a}}},
         {{"user", {textBlock("go")}}, {"assistant", {textBlock("x"), a}}, {"user", {interruptedA}}}},
        {{{"user", {textBlock("go")}}, {"assistant", {b}}, {"user", {answeredB}}},
         {{"user", {textBlock("go")}}, {"assistant", {b}}, {"user", {answeredB}}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answerDanglingCalls(c.in), c.want);
    }
}

} // namespace
} // namespace corvane::tools::assistant
