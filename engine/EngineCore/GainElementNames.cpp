/*
 * Matches a requested gain name against a radio's elements and words the error for a name that has
 * no match. The two calls are separate: resolving never fails, so a caller has to check the result
 * against the elements itself before it reports an unknown one.
 */
#include "EngineCore/GainElementNames.hpp"

#include <algorithm>
#include <cstddef>

namespace corvane::engine {

namespace {

// Works on A to Z alone, whatever the locale, so bytes of non-ASCII letters must match exactly.
char lowerASCII(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // The size test comes first because std::equal takes only the start of b and would otherwise
    // read past a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lowerASCII(x) == lowerASCII(y); });
}

// "A", "A and B", "A, B and C".
std::string spokenList(const std::vector<GainElement>& elements) {
    std::string text;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        // With three names, i = 1 puts a comma before the second and i = 2 puts \"and\" before the
        // last.
        if (i > 0)
            text += i + 1 == elements.size() ? " and " : ", ";
        text += elements[i].name;
    }
    return text;
}

} // namespace

std::string resolvedGainElement(std::string_view name, const std::vector<GainElement>& elements) {
    if (name.empty())
        return elements.empty() ? std::string() : elements.front().name;
    for (const GainElement& element : elements) {
        if (equalIgnoringCase(element.name, name))
            return element.name;
    }
    return std::string(name);
}

EngineError unknownGainElement(std::string_view name, const std::vector<GainElement>& elements,
                               std::string_view target) {
    std::string message = elements.empty() ? std::string("this radio reports no gain elements")
                                           : "no gain element named " + std::string(name) +
                                                 "; this radio's are " + spokenList(elements);
    return EngineError(EngineError::Code::gainElementUnknown, std::move(message), std::string(target));
}

} // namespace corvane::engine
