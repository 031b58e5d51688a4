/*
 * Walks byte strings with utf8StepAt, using each returned length to find the next offset, and
 * compares the lengths and validity flags with an expected list.
 */
#include "common/Utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each ill-formed step is the longest start of a valid sequence, so repairs agree on its extent.
TEST(Utf8Test, StepsCoverWholeSequencesAndMaximalIllFormedParts) {
    struct Case {
        const char* what;
        std::string bytes;
        // Length in bytes and validity of each step; the lengths in a case add up to the size of
        // its bytes.
        std::vector<std::pair<std::size_t, bool>> steps;
    };
    // F0 9F 93 could still become a valid sequence, so it is one step of 3. In E0 80 80 the second
    // byte can never follow E0, so each byte is a step of its own.
    const std::vector<Case> cases = {
        {"ascii", "ab", {{1, true}, {1, true}}},
        {"two, three and four bytes",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xa1",
         {{2, true}, {3, true}, {4, true}}},
        {"a sequence cut short by ascii",
         "\xe2\x82"
         "A",
         {{2, false}, {1, true}}},
        {"a sequence cut short by the end", "\xf0\x9f\x93", {{3, false}}},
        {"a stray continuation byte", "\x80", {{1, false}}},
        {"an overlong lead", "\xc0\xaf", {{1, false}, {1, false}}},
        {"an overlong three-byte form", "\xe0\x80\x80", {{1, false}, {1, false}, {1, false}}},
        {"a surrogate", "\xed\xa0\x80", {{1, false}, {1, false}, {1, false}}},
        {"past U+10FFFF", "\xf4\x90\x80\x80", {{1, false}, {1, false}, {1, false}, {1, false}}},
        {"the last code point", "\xf4\x8f\xbf\xbf", {{4, true}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::size_t, bool>> steps;
        for (std::size_t at = 0; at < c.bytes.size();) {
            const auto step = corvane::common::utf8StepAt(c.bytes, at);
            steps.emplace_back(step.length, step.valid);
            // The walk ends only because every step is at least one byte long, ill-formed ones
            // included.
            at += step.length;
        }
        EXPECT_EQ(steps, c.steps) << c.what;
    }
}

} // namespace
