/*
 * Checks the words the client has for an unreachable daemon: the seconds text, and the headline,
 * detail and action title that go with each of three reasons. The tested functions are static, so
 * the tests share nothing but the process's C locale. Run under a locale with a decimal comma, the
 * same expectations show that the numbers keep their dot there.
 */
#include "CorvaneClient/Link/DaemonAgent.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using corvane::app::DaemonAgent;
using Unreachable = DaemonAgent::Unreachable;
using namespace std::chrono_literals;

using corvane::app::testing::kLocaleSet;

TEST(WordsTest, RunsInTheLocaleAsked) {
    ASSERT_TRUE(kLocaleSet);
    const char* expect = std::getenv("CORVANE_EXPECT_COMMA_LOCALE");
    // Without the variable any locale will do; with 1 it must have a decimal comma, or the dots
    // expected below would say nothing about locales.
    if (expect != nullptr && std::string(expect) == "1") {
        ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the de_DE.UTF-8 locale was not made";
    }
}

TEST(WordsTest, Seconds) {
    struct Case {
        std::chrono::duration<double> d;
        const char* expected;
    };
    // One decimal is the least and more come when the value needs them: 2s gives 2.0, 2250ms gives
    // 2.25.
    const std::vector<Case> cases = {
        {500ms, "0.5 seconds"}, {1s, "1.0 seconds"},      {2s, "2.0 seconds"},
        {5s, "5.0 seconds"},    {2250ms, "2.25 seconds"}, {0s, "0.0 seconds"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DaemonAgent::secondsWords(c.d), c.expected);
    }
}

TEST(WordsTest, Unreachable) {
    struct Case {
        Unreachable why;
        const char* headline;
        const char* detail;
        std::optional<std::string> action;
    };
    const std::vector<Case> cases = {
        {Unreachable::startByHand, "The daemon is not running",
         "Start it with `corv daemon start`; retrying in 0.5 seconds.", std::nullopt},
        {Unreachable::openLoginItems, "The engine's user unit is masked",
         "Unmask it with `systemctl --user unmask com.quenlo.daemon.service`; retrying in 0.5 seconds.",
         std::nullopt},
        {Unreachable::restartEngine, "The engine is not running",
         "Restart it, or read ~/.local/state/Corvane/corvaned.log for why it stopped; retrying in 0.5 "
         "seconds.",
         "Restart engine"},
    };
    for (const auto& c : cases) {
        // The 500ms given here is the 0.5 seconds at the end of each detail.
        const auto [headline, detail] = DaemonAgent::unreachableWords(c.why, 500ms);
        EXPECT_EQ(headline, c.headline);
        EXPECT_EQ(detail, c.detail);
        EXPECT_EQ(DaemonAgent::unreachableActionTitle(c.why), c.action);
    }
}

} // namespace
