/*
 * Pins how a requested gain element name is matched to the names a radio reports, and how the
 * error for a name without a match is worded. Both tests are tables of cases whose string lists
 * pass through one helper that turns them into GainElement values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/GainElementNames.hpp"

using corvane::engine::EngineError;
using corvane::engine::GainElement;
using corvane::engine::resolvedGainElement;
using corvane::engine::unknownGainElement;

namespace {

// Takes the list by value so that each string can be moved into its element; other fields keep
// their defaults.
std::vector<GainElement> named(std::vector<std::string> names) {
    std::vector<GainElement> elements;
    for (auto& name : names) {
        GainElement element;
        element.name = std::move(name);
        elements.push_back(std::move(element));
    }
    return elements;
}

TEST(GainElementNames, ResolvesTheRadiosOwnSpelling) {
    struct Case {
        std::string requested;
        std::vector<std::string> elements;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"lna", {"LNA", "VGA"}, "LNA"},
        {"LNA", {"LNA", "VGA"}, "LNA"},
        {"vGa", {"LNA", "VGA"}, "VGA"},
        {"tuner", {"Tuner", "TUNER"}, "Tuner"}, // the first match wins
        {"amp", {"LNA", "VGA"}, "amp"},         // no match: the request unchanged
        {"LNA ", {"LNA"}, "LNA "},              // no trimming
        {"", {"TUNER", "IF"}, "TUNER"},
        {"", {}, ""},
        {"lna", {}, "lna"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolvedGainElement(c.requested, named(c.elements)), c.expected)
            << "\"" << c.requested << "\"";
}

TEST(GainElementNames, UnknownElementListsTheRadiosElements) {
    struct Case {
        std::vector<std::string> elements;
        std::string message;
    };
    // The list sizes cover each way of joining: none gets a sentence of its own that leaves out
    // IF, one stands alone, two take "and", three take a comma first and no comma before "and".
    const std::vector<Case> cases = {
        {{}, "this radio reports no gain elements"},
        {{"TUNER"}, "no gain element named IF; this radio's are TUNER"},
        {{"LNA", "VGA"}, "no gain element named IF; this radio's are LNA and VGA"},
        {{"LNA", "VGA", "AMP"}, "no gain element named IF; this radio's are LNA, VGA and AMP"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unknownGainElement("IF", named(c.elements), "cap_1"),
                  EngineError("GAIN_ELEMENT_UNKNOWN", c.message, "cap_1"));
    }
}

} // namespace
