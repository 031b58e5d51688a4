/*
 * Parses the text of the watch filter and notifier flags into protobuf messages, together with the
 * words the banner shows for them. buildPredicate is the entry point for filters: it turns each
 * --where test, the counties as a group, and the --near and --radius pair into clauses of one list
 * in which all must hold. parseNotify handles the notifier on its own. Nothing here keeps state or
 * talks to the daemon, and the first bad value ends the parse with a usage error that quotes it or
 * names its flag.
 */
#include "internal/cli/work/WatchFilter.hpp"

#include "internal/cli/shell/Places.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

namespace {

// One comparison: the token as typed, the operator sent to the daemon, and the word shown in the
// banner. The numeric flag decides whether the value must parse as a number or is sent as text.
struct WhereOp {
    std::string_view token;
    v1::PredicateOp op;
    std::string_view word;
    bool numeric;
};

// Tried in this order at each position, so ">=" is not read as ">".
constexpr std::array<WhereOp, 7> kWhereOps = {{
    {"!=", v1::PRED_NE, "!=", false},
    {">=", v1::PRED_GTE, ">=", true},
    {"<=", v1::PRED_LTE, "<=", true},
    {"~", v1::PRED_CONTAINS, "contains", false},
    {">", v1::PRED_GT, ">", true},
    {"<", v1::PRED_LT, "<", true},
    {"=", v1::PRED_EQ, "=", false},
}};

// Accepts a value only if the whole string is a finite number. "25" passes; "25C" fails because
// parsing stops before the C, and "+5" or " 5" because from_chars takes neither a leading plus nor
// a space. "inf" and "nan" do parse, so isfinite is what turns them away.
std::optional<double> number(const std::string& s) {
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

Error usage(const std::string& text) {
    return Error::exit(2, text);
}

} // namespace

// Splits at the leftmost operator, because positions are the outer loop and operators the inner
// one. "temp_c>=25" matches ">=" at index 6, giving field "temp_c" and value "25". Later operators
// belong to the value, so "text~a=b" looks for "a=b".
Result<WhereClause> parseWhere(const std::string& test) {
    for (size_t at = 0; at < test.size(); ++at) {
        for (const WhereOp& op : kWhereOps) {
            // compare shortens the range at the end of the string, so a two-character token tried
            // at the last character simply does not match.
            if (test.compare(at, op.token.size(), op.token) != 0) {
                continue;
            }
            const std::string token(op.token);
            // An operator at the very start leaves no field name, as in "=5".
            if (at == 0) {
                return usage("--where " + Quote(test) + " has no field before " + Quote(token) +
                             "; write it field" + token + "value");
            }
            const std::string field = test.substr(0, at);
            const std::string value = test.substr(at + op.token.size());
            if (value.empty()) {
                return usage("--where " + Quote(test) + " has no value after " + Quote(token) +
                             "; write it " + field + token + "value");
            }
            WhereClause out;
            v1::FieldTest* ft = out.clause.mutable_field();
            ft->set_field(field);
            ft->set_op(op.op);
            // Only the ordering operators need a number. With = and != the value stays text, so
            // "temp_c=25" sends the string "25".
            if (op.numeric) {
                const auto n = number(value);
                if (!n) {
                    return usage("--where " + Quote(test) + ": " + Quote(value) + " needs a number for " +
                                 std::string(op.word));
                }
                ft->add_values()->set_number(*n);
            } else {
                ft->add_values()->set_text(value);
            }
            out.words = field + " " + std::string(op.word) + " " + value;
            return out;
        }
    }
    // Reached when no position held an operator, which includes an empty test.
    return usage("--where " + Quote(test) +
                 " has no operator; write it field=value (or !=, ~, >, >=, <, <=)");
}

// Returns five digits as text, which keeps a leading zero. A six-digit code loses its first digit
// whatever it is: "006009" and "106009" both become "06009". Surrounding spaces are trimmed before
// counting.
Result<std::string> countyFIPS(const std::string& code) {
    const std::string c(TrimSpace(code));
    const bool digits = !c.empty() && c.find_first_not_of("0123456789") == std::string::npos;
    if (digits && c.size() == 5) {
        return c;
    }
    if (digits && c.size() == 6) {
        return c.substr(1);
    }
    return usage(
        "--county " + Quote(code) +
        " is not a county code: give the five-digit FIPS code (06009) or the six-digit SAME code (006009)");
}

Result<v1::NotifyTarget> parseNotify(const std::string& text) {
    v1::NotifyTarget t;
    if (text == "macos") {
        t.set_macos_notification(true);
        return t;
    }
    // Splits at the first colon only, so colons inside a command or a web address stay in the
    // rest.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return usage(
            "--notify " + Quote(text) +
            " is not a target; use --notify alone (a desktop notification), or webhook:URL or shell:CMD");
    }
    const std::string scheme = text.substr(0, colon);
    const std::string rest = text.substr(colon + 1);
    if (scheme == "macos") {
        t.set_macos_notification(true);
        return t;
    }
    if (scheme == "shell") {
        if (rest.empty()) {
            return usage("--notify shell: needs a command, e.g. shell:'espeak-ng alert'");
        }
        t.set_shell(rest);
        return t;
    }
    if (scheme == "webhook") {
        if (rest.empty()) {
            return usage("--notify webhook: needs a URL, e.g. webhook:https://example.com/hook");
        }
        // The daemon posts with libcurl, which speaks far more than the web: only http and https go.
        // A scheme is case-insensitive, so HTTPS:// is the same web address.
        const std::string lead = LowerASCII(std::string_view(rest).substr(0, 8));
        // Eight characters are enough to hold the longer prefix, and rfind with position 0 tests
        // only the start of the string.
        if (lead.rfind("http://", 0) != 0 && lead.rfind("https://", 0) != 0) {
            return usage("--notify webhook: " + Quote(rest) +
                         " is not a web address; it must begin with http:// or https://, e.g. "
                         "webhook:https://example.com/hook");
        }
        // Stores the address as typed; the lowercased copy was for the prefix check alone, since
        // the path of a URL can be case-sensitive.
        t.set_webhook(rest);
        return t;
    }
    return usage("--notify " + Quote(text) + " has an unknown target " + Quote(scheme) +
                 "; use webhook:URL, shell:CMD or bare --notify");
}

// Every clause added to p is matched by one entry in words. The no-filter test near the end relies
// on that, so a new kind of test must add to both.
Result<BuiltPredicate> buildPredicate(const std::vector<std::string>& where,
                                      const std::vector<std::string>& counties, const std::string& near,
                                      const std::string& radius) {
    v1::Predicate p;
    std::vector<std::string> words;
    for (const auto& test : where) {
        auto c = parseWhere(test);
        if (!c) {
            return c.error();
        }
        *p.add_all() = c->clause;
        words.push_back(c->words);
    }
    // All counties go into one clause with several values, which matches when any of them is
    // named. A clause per county would demand that a record name them all, since clauses are
    // ANDed.
    if (!counties.empty()) {
        v1::FieldTest* ft = p.add_all()->mutable_field();
        ft->set_field("fips");
        ft->set_op(v1::PRED_CONTAINS);
        std::string joined;
        for (const auto& code : counties) {
            auto fips = countyFIPS(code);
            if (!fips) {
                return fips.error();
            }
            ft->add_values()->set_text(*fips);
            joined += (joined.empty() ? "" : ", ") + *fips;
        }
        words.push_back("fips names one of " + joined);
    }
    // Empty text counts as not given. These two checks refuse half a pair, so a non-empty near
    // below guarantees a radius to parse.
    if (!near.empty() && radius.empty()) {
        return usage(
            "--near needs --radius: a point without a distance says nothing about which records to keep "
            "(try --radius 10km)");
    }
    if (near.empty() && !radius.empty()) {
        return usage(
            "--radius needs --near: a distance without a point has nothing to measure from (try --near "
            "37.76,-122.42)");
    }
    if (!near.empty()) {
        auto centre = parseLatLon(near);
        if (!centre) {
            return usage("--near " + centre.error().message());
        }
        auto metres = parseDistance(radius);
        if (!metres) {
            return usage("--radius " + metres.error().message());
        }
        v1::GeoTest* geo = p.add_all()->mutable_geo();
        *geo->mutable_center() = *centre;
        geo->set_radius_m(*metres);
        // Uses the flags as typed, so the banner shows the user's own unit and not the converted
        // metres.
        words.push_back("within " + radius + " of " + near);
    }
    BuiltPredicate out;
    // Leaves the predicate unset instead of returning an empty one, so watchConfig sends no filter
    // at all.
    if (words.empty()) {
        out.words = "everything (no filter)";
        return out;
    }
    out.predicate = std::move(p);
    for (const auto& w : words) {
        out.words += (out.words.empty() ? "" : "; ") + w;
    }
    return out;
}

} // namespace corvane::tools::cli
