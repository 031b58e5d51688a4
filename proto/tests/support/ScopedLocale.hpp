#pragma once

#include <clocale>
#include <cstdlib>
#include <string>
#include <string_view>

namespace corvane::testing {

// One category of the program's locale set for as long as this lives, the one it had put back after.
// The only way a test sets a locale (scripts/check-strays holds every other setlocale of a test to
// that): a locale left set would run the rest of the program in it, so a test held to "C" would pass
// or fail by its caller's locale.
class ScopedLocale {
public:
    ScopedLocale(int category, const char* name) : category_(category) {
        if (const char* current = std::setlocale(category, nullptr)) {
            previous_ = current;
        }
        std::setlocale(category, name);
    }
    ~ScopedLocale() {
        if (!previous_.empty()) {
            std::setlocale(category_, previous_.c_str());
        }
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    // Whether the run asked for the comma-decimal locale (CORVANE_EXPECT_COMMA_LOCALE=1, which the
    // "_de_DE" runs set beside LC_ALL).
    static bool commaLocaleAsked() {
        const char* comma = std::getenv("CORVANE_EXPECT_COMMA_LOCALE");
        return comma != nullptr && std::string_view(comma) == "1";
    }
    // The locale such a run asks for: the environment's when it asked for the comma one, else "C",
    // whatever locale the caller has.
    static const char* asked() { return commaLocaleAsked() ? "" : "C"; }
    // The decimal point the run asked for: "," or ".". A test compares it with the locale's, so a run
    // that lost the locale, or got one nobody asked for, cannot pass unseen.
    static std::string expectedDecimalPoint() { return commaLocaleAsked() ? "," : "."; }

private:
    int category_;
    std::string previous_;
};

} // namespace corvane::testing
