/*
 * Tests how the watch verb turns its flags into a record filter and a notification target, and how
 * a detached watch starts its job. The first tests cover the single parsers for field tests,
 * county codes and targets. The predicate test then joins those parts into one filter with a
 * sentence describing it. The last test sends such a filter to a fake daemon through runWatch and
 * checks the request. Most tables pair accepted input with refused input, and refusals of flags
 * carry the usage exit code.
 */
#include "VerbHarness.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/work/WatchCommand.hpp"
#include "internal/cli/work/WatchFilter.hpp"

#include <gtest/gtest.h>

namespace corvane::tools::cli {
namespace {

namespace v1 = corvane::v1;

TEST(Watch, WhereTestsReadFieldOperatorValue) {
    struct Case {
        std::string test;
        std::string field;
        v1::PredicateOp op;
        std::string words;
        std::optional<double> number; // else the value is text
    };
    // Two-character operators must be tried before their one-character prefixes, or a>=5 would
    // read as greater-than with the value =5. The operator that comes first in the text wins, so
    // x=y~z compares x with y~z. Ordering operators take a number, while equality, inequality and
    // contains keep the value as text, commas and spaces included.
    const std::vector<Case> cases = {
        {"temp_c>=25", "temp_c", v1::PRED_GTE, "temp_c >= 25", 25},
        {"a>=5", "a", v1::PRED_GTE, "a >= 5", 5},
        {"speed<=-1.5", "speed", v1::PRED_LTE, "speed <= -1.5", -1.5},
        {"alt>100", "alt", v1::PRED_GT, "alt > 100", 100},
        {"alt<3", "alt", v1::PRED_LT, "alt < 3", 3},
        {"text~net control", "text", v1::PRED_CONTAINS, "text contains net control", std::nullopt},
        {"device_id=N0CALL-9", "device_id", v1::PRED_EQ, "device_id = N0CALL-9", std::nullopt},
        {"x=y~z", "x", v1::PRED_EQ, "x = y~z", std::nullopt},
        {"kind!=status", "kind", v1::PRED_NE, "kind != status", std::nullopt},
        {"comment=a,b", "comment", v1::PRED_EQ, "comment = a,b", std::nullopt},
    };
    for (const Case& c : cases) {
        auto w = parseWhere(c.test);
        ASSERT_TRUE(w.ok()) << c.test << ": " << w.error().message();
        const auto& ft = w->clause.field();
        EXPECT_EQ(ft.field(), c.field) << c.test;
        EXPECT_EQ(ft.op(), c.op) << c.test;
        EXPECT_EQ(w->words, c.words);
        ASSERT_EQ(ft.values_size(), 1);
        if (c.number) {
            EXPECT_EQ(ft.values(0).number(), *c.number) << c.test;
        } else {
            // The expected text is whatever follows the operator: kind!=status skips 4 characters
            // for the field and 2 for the operator, leaving status. Only text operators reach this
            // branch, and of those only != is two characters long.
            EXPECT_EQ(ft.values(0).text(), c.test.substr(c.field.size() + (c.op == v1::PRED_NE ? 2 : 1)));
        }
    }
    // The value nan is something number parsers commonly accept, but ordering against it is never
    // true, so it is refused like any other word.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"temp_c>=warm", "--where \"temp_c>=warm\": \"warm\" needs a number for >="},
        {"=x", "--where \"=x\" has no field before \"=\"; write it field=value"},
        {"x=", "--where \"x=\" has no value after \"=\"; write it x=value"},
        {"x", "--where \"x\" has no operator; write it field=value (or !=, ~, >, >=, <, <=)"},
        {"t>nan", "--where \"t>nan\": \"nan\" needs a number for >"},
    };
    for (const auto& [test, message] : refused) {
        auto w = parseWhere(test);
        ASSERT_FALSE(w.ok()) << test;
        EXPECT_EQ(w.error().message(), message);
        EXPECT_EQ(findExit(w.error())->code, kExitUsage);
    }
}

TEST(Watch, CountyCodes) {
    // Five digits are taken as they are, and six digits lose their leading zero, so 006009 becomes
    // 06009. Blanks around the code are trimmed. Four digits are refused and not padded, because a
    // missing digit cannot be placed. An empty second column means that the code must be refused.
    for (const auto& [code, want] : std::vector<std::pair<std::string, std::string>>{{"06009", "06009"},
                                                                                     {"006009", "06009"},
                                                                                     {" 06013 ", "06013"},
                                                                                     {"6009", ""},
                                                                                     {"0600a", ""},
                                                                                     {"", ""},
                                                                                     {"0060090", ""}}) {
        auto c = countyFIPS(code);
        if (want.empty()) {
            ASSERT_FALSE(c.ok()) << code;
            EXPECT_NE(c.error().message().find("is not a county code"), std::string::npos);
        } else {
            ASSERT_TRUE(c.ok()) << code;
            EXPECT_EQ(*c, want);
        }
    }
}

TEST(Watch, NotifyTargets) {
    struct Case {
        std::string text;
        std::string webhook, shell;
        bool desktop;
        std::string refusal; // the start of the message; empty: accepted
    };
    // Only the first colon separates the target from its value, so a URL keeps its port and query
    // and a shell command keeps its spaces and redirections. The scheme is compared without regard
    // to case, yet the URL is stored as typed. HTTPX shows that the whole scheme has to match and
    // not just its beginning.
    const std::vector<Case> cases = {
        {"macos", "", "", true, ""},
        {"macos:anything", "", "", true, ""},
        {"shell:say hi", "", "say hi", false, ""},
        {"shell:cat >> /tmp/hits", "", "cat >> /tmp/hits", false, ""},
        {"webhook:http://127.0.0.1:8080/hook", "http://127.0.0.1:8080/hook", "", false, ""},
        {"webhook:https://example.com/a?b=c:d", "https://example.com/a?b=c:d", "", false, ""},
        {"webhook:", "", "", false, "--notify webhook: needs a URL, e.g. webhook:"},
        {"webhook:ftp://x", "", "", false, "--notify webhook: \"ftp://x\" is not a web address"},
        {"webhook:file:///etc/passwd", "", "", false,
         "--notify webhook: \"file:///etc/passwd\" is not a web address"},
        {"webhook:HTTPS://example.com/hook", "HTTPS://example.com/hook", "", false, ""},
        {"webhook:Http://x", "Http://x", "", false, ""},
        {"webhook:HTTPX://x", "", "", false, "--notify webhook: \"HTTPX://x\" is not a web address"},
        {"webhook:FTP://x", "", "", false, "--notify webhook: \"FTP://x\" is not a web address"},
        {"shell:", "", "", false, "--notify shell: needs a command, e.g. shell:'espeak-ng alert'"},
        {"pager:x", "", "", false, "--notify \"pager:x\" has an unknown target \"pager\""},
        {"loud", "", "", false,
         "--notify \"loud\" is not a target; use --notify alone (a desktop notification)"},
    };
    for (const Case& c : cases) {
        auto t = parseNotify(c.text);
        if (!c.refusal.empty()) {
            ASSERT_FALSE(t.ok()) << c.text;
            // Only the start of the message is compared, which leaves the advice that follows free
            // to change.
            EXPECT_EQ(t.error().message().rfind(c.refusal, 0), 0u) << t.error().message();
            EXPECT_EQ(findExit(t.error())->code, kExitUsage);
            continue;
        }
        ASSERT_TRUE(t.ok()) << c.text << ": " << t.error().message();
        // All three fields are checked for every accepted target, so a value that ended up in the
        // wrong one, or in two at once, would be noticed.
        EXPECT_EQ(t->webhook(), c.webhook);
        EXPECT_EQ(t->shell(), c.shell);
        EXPECT_EQ(t->macos_notification(), c.desktop);
    }
}

TEST(Watch, PredicateOfTheFlags) {
    auto none = buildPredicate({}, {}, "", "");
    ASSERT_TRUE(none.ok());
    // With no flags there is no predicate at all, which is different from an empty one that is
    // present.
    EXPECT_FALSE(none->predicate.has_value());
    EXPECT_EQ(none->words, "everything (no filter)");

    // The clauses follow a fixed order: the two field tests, then the counties, then the circle,
    // making 4. The two counties share one clause with two values, because a record needs to name
    // only one of them, whereas separate clauses would demand both.
    auto all =
        buildPredicate({"device_id=N0CALL-9", "temp_c>=25"}, {"006009", "06013"}, "51.5,-0.125", "1km");
    ASSERT_TRUE(all.ok()) << all.error().message();
    ASSERT_TRUE(all->predicate.has_value());
    const auto& p = *all->predicate;
    ASSERT_EQ(p.all_size(), 4);
    EXPECT_EQ(p.all(2).field().field(), "fips");
    EXPECT_EQ(p.all(2).field().op(), v1::PRED_CONTAINS);
    ASSERT_EQ(p.all(2).field().values_size(), 2);
    EXPECT_EQ(p.all(2).field().values(0).text(), "06009");
    EXPECT_EQ(p.all(2).field().values(1).text(), "06013");
    // The request holds the radius in metres, so 1km becomes 1000, while the sentence below
    // repeats the radius and centre as the user typed them.
    EXPECT_DOUBLE_EQ(p.all(3).geo().radius_m(), 1000);
    EXPECT_DOUBLE_EQ(p.all(3).geo().center().latitude(), 51.5);
    EXPECT_EQ(all->words, "device_id = N0CALL-9; temp_c >= 25; fips names one of 06009, 06013; within 1km of "
                          "51.5,-0.125");

    // Each row holds the field test, the county, the centre and the radius, in that order. Centre
    // and radius are refused unless both are given, a latitude of 91 is past the pole, and a bare
    // 1 gives no unit to convert from.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"x", "", "", ""}, "--where \"x\" has no operator"},
        {{"", "6009", "", ""}, "--county \"6009\""},
        {{"", "", "37.76,-122.42", ""}, "--near needs --radius"},
        {{"", "", "", "10km"}, "--radius needs --near"},
        {{"", "", "91,0", "1km"}, "--near \"91,0\" is off the globe"},
        {{"", "", "1,0", "1"}, "--radius \"1\" has no unit"},
    };
    for (const auto& [args, message] : refused) {
        std::vector<std::string> where, counties;
        // Empty slots are left out of the lists, so that the only error a row can raise is the one
        // it is about.
        if (!args[0].empty()) {
            where.push_back(args[0]);
        }
        if (!args[1].empty()) {
            counties.push_back(args[1]);
        }
        auto b = buildPredicate(where, counties, args[2], args[3]);
        ASSERT_FALSE(b.ok()) << message;
        EXPECT_EQ(b.error().message().rfind(message, 0), 0u) << b.error().message();
        EXPECT_EQ(findExit(b.error())->code, kExitUsage);
    }
}

TEST(Watch, DetachStartsTheFilteredJobAndLeaves) {
    tools::testing::VerbHarness h([](v1::GetStateResponse&) {});
    auto& vs = h.begin();
    WatchOptions o;
    // A false result means that the flags were accepted. The webhook address is only carried in
    // the request and compared below.
    ASSERT_FALSE(o.build("aprs", "445.9375", {"device_id=N0CALL-9"}, {}, "", "",
                         std::string("webhook:http://127.0.0.1:1/h")));
    o.detach = true;
    ASSERT_FALSE(runWatch(h.ctx, vs, o)) << h.err.str();
    const auto starts = h.fake.jobStarts();
    ASSERT_EQ(starts.size(), 1u);
    // The job has to outlive corv, so it is marked to be kept.
    EXPECT_TRUE(starts[0].decode().keep());
    EXPECT_EQ(starts[0].decode().notify().webhook(), "http://127.0.0.1:1/h");
    // Even a single field test is wrapped in an all list, so it is found at index 0.
    EXPECT_EQ(starts[0].decode().predicate().all(0).field().field(), "device_id");
    // Leaving at once means that no record stream is opened and the job just started is not
    // cancelled.
    EXPECT_EQ(h.fake.count("SubscribeRecords"), 0u);
    EXPECT_EQ(h.fake.count("CancelJob " + h.fake.jobs().at(0).job_id()), 0u);
    const std::string err = h.err.str();
    // The message is matched as one block, which fixes the order of its lines: what is watched,
    // the filter, the target, that the job runs on, and the command that stops it.
    EXPECT_NE(
        err.find("watching aprs on 445.9375 MHz\n  filter: device_id = N0CALL-9\n  notify: webhook to "
                 "http://127.0.0.1:1/h\nkept: it runs on after corv exits\nleft running; corv jobs cancel 1 "
                 "stops it\n"),
        std::string::npos)
        << err;
}

} // namespace
} // namespace corvane::tools::cli
