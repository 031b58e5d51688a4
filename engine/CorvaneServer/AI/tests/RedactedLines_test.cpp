/*
 * Checks that a key is replaced by [key] in text that reaches the log in pieces. The helper sends
 * bytes through ErrorLineBuffer into RedactedLines and joins what comes out, so the tests compare
 * one string and need not know where the output was split.
 */
#include "CorvaneServer/AI/RedactedLines.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/ErrorLineBuffer.hpp"

namespace corvane::server {
namespace {

// Feeds the lines as the standard-error reader cuts `bytes` and gathers what would be logged.
std::string logged(const std::string& key, const std::string& bytes) {
    std::vector<std::string> out;
    {
        // Lives in an inner block and is destroyed before out is joined, so anything it emits on
        // destruction is counted too.
        RedactedLines lines(key, [&](const std::string& line) { out.push_back(line); });
        ErrorLineBuffer buffer;
        for (const auto& line : buffer.append(bytes))
            lines.line(line);
        if (auto last = buffer.finish())
            lines.line(*last);
    }
    std::string all;
    for (const auto& line : out)
        all += line;
    return all;
}

TEST(RedactedLines, AKeyCutAcrossTwoPiecesIsStillRemoved) {
    const std::string key = "sk-cut/\"secret-0123456789";
    const std::size_t limit = ErrorLineBuffer::kMaxLineBytes;
    // Every place the cut can fall inside the key, and the key's escaped forms too.
    for (const std::string& form : {key, std::string("sk-cut\\/\\\"secret-0123456789"),
                                    std::string("sk%2Dcut%2F%22secret%2D0123456789")}) {
        for (std::size_t inside = 1; inside < form.size(); inside += 3) {
            // With inside = 4 the form starts four bytes before the limit, so its first four bytes
            // end one piece and the rest opens the next.
            const std::string text = std::string(limit - inside, 'a') + form + " tail\n";
            const std::string out = logged(key, text);
            EXPECT_EQ(out.find(key), std::string::npos) << inside;
            EXPECT_EQ(out.find(form), std::string::npos) << inside;
            EXPECT_NE(out.find("[key] tail"), std::string::npos) << inside;
            // Minus 1 for the newline, plus 5 for the length of "[key]".
            EXPECT_EQ(out.size(), text.size() - 1 - form.size() + 5) << inside; // nothing else lost
        }
    }
}

TEST(RedactedLines, ShortLinesPassAtOnceAndAnEmptyKeyChangesNothing) {
    std::vector<std::string> out;
    RedactedLines lines("sk-12345", [&](const std::string& line) { out.push_back(line); });
    lines.line("using sk-12345 now");
    lines.line("plain");
    EXPECT_EQ(out, (std::vector<std::string>{"using [key] now", "plain"}));

    EXPECT_EQ(logged("", "a line\n"), "a line");
}

} // namespace
} // namespace corvane::server
