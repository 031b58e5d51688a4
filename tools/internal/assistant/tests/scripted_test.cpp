#include "internal/assistant/Json.hpp"
#include "internal/assistant/Scripted.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvane::tools::assistant {
namespace {

std::unique_ptr<Scripted> scripted(const std::string& text) {
    auto s = std::make_unique<Scripted>();
    auto lines = parseScript(text, "s.jsonl");
    EXPECT_TRUE(lines.ok()) << (lines.ok() ? "" : lines.error().message());
    if (lines.ok()) {
        s->lines = *lines;
    }
    return s;
}

TEST(Scripted, AnswersLineByLine) {
    struct Step {
        std::vector<Block> content;
        std::string stop;
        Usage usage;
    };
    struct Case {
        std::string name;
        std::string script;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"empty script", "", {{{textBlock("done")}, "end_turn", {}}, {{textBlock("done")}, "end_turn", {}}}},
        {"a tool then text",
         "{\"tool\":\"get_state\"}\n\n{\"text\":\"all "
         "quiet\",\"usage\":{\"input_tokens\":5,\"output_tokens\":2}}\n",
         {{{toolUseBlock("toolu_s1", "get_state", "{}")}, "tool_use", {}},
          {{textBlock("all quiet")}, "end_turn", {5, 2, 0, 0}},
          {{textBlock("done")}, "end_turn", {}}}},
        {"args kept as written and a stop reason",
         "{\"text\":\"x\",\"tool\":\"tune\",\"args\":{\"frequency\": "
         "\"446.1625\"},\"stop_reason\":\"max_tokens\"}",
         {{{textBlock("x"), toolUseBlock("toolu_s1", "tune", "{\"frequency\": \"446.1625\"}")},
           "max_tokens",
           {}}}},
    };
    for (const auto& c : cases) {
        auto s = scripted(c.script);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            auto r = s->respond(Context(), "", {}, {});
            ASSERT_TRUE(r.ok()) << c.name;
            EXPECT_EQ(r->content, c.steps[i].content) << c.name << " step " << i;
            EXPECT_EQ(r->stopReason, c.steps[i].stop) << c.name << " step " << i;
            EXPECT_EQ(r->usage, c.steps[i].usage) << c.name << " step " << i;
        }
    }
}

TEST(Scripted, ABadLineNamesItsNumber) {
    auto bad = parseScript("{\"text\":\"a\"}\n\nnot json\n", "/x/s.jsonl");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message().rfind("the assistant script /x/s.jsonl, line 3: ", 0), 0u)
        << bad.error().message();
    EXPECT_FALSE(parseScript("{\"text\": 5}", "p").ok());
    auto missing = loadScript("/nonexistent/script.jsonl");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message().rfind("the assistant script: ", 0), 0u);
}

TEST(Scripted, SkipResumesAndAStoppedWaitUsesTheLine) {
    auto s = scripted("{\"text\":\"one\"}\n{\"text\":\"two\",\"sleep_ms\":60000}\n{\"text\":\"three\"}\n");
    s->skip(1);
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    auto stopped = s->respond(Context(stop.get_token()), "", {}, {});
    stopper.join();
    ASSERT_FALSE(stopped.ok());
    EXPECT_TRUE(isCancellation(stopped.error()));
    auto next = s->respond(Context(), "", {}, {});
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next->text(), "three");
}

TEST(Scripted, RecordsEveryRequestMasked) {
    char tmpl[] = "/tmp/corv-record-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    auto s = scripted("");
    s->record = dir + "/record.jsonl";
    s->key = "sk-live";
    const std::vector<Message> first = {{"user", {textBlock("key sk-live")}}};
    ASSERT_TRUE(s->respond(Context(), "", {}, first).ok());
    std::vector<Message> second = first;
    second.push_back({"assistant", {textBlock("done")}});
    ASSERT_TRUE(s->respond(Context(), "", {}, second).ok());
    std::ifstream in(s->record);
    std::string line1;
    std::string line2;
    std::getline(in, line1);
    std::getline(in, line2);
    EXPECT_EQ(line1, "[{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":\"key [key]\"}]}]");
    EXPECT_EQ(line2, maskTranscriptLine(encodeMessages(second), "sk-live"));
    struct stat st {};
    ASSERT_EQ(::stat(s->record.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    s->record = dir + "/no/such/dir/record.jsonl";
    auto failed = s->respond(Context(), "", {}, first);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message().rfind("the assistant record: ", 0), 0u);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace corvane::tools::assistant
