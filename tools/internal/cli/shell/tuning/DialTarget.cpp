/*
 * Resolves the word a user gives as a tuning target to a frequency in Hz, with the preset or plan
 * channel it named, if there was one. resolveDialTarget handles a missing argument and turns
 * refusals into usage errors, while resolveDial does the lookup. With a band, only that band's
 * plan is searched; without one, the first character decides between frequency and preset.
 */
#include "internal/cli/shell/tuning/DialTarget.hpp"

#include "internal/cli/shell/parser/Errors.hpp"
#include "pkg/bandplan/Presets.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/units/Frequency.hpp"

namespace corvane::tools::cli {

bool looksNumeric(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    const char c = text.front();
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

std::string planHint(const bandplan::Band& band) {
    const std::vector<bandplan::Channel> plan = band.Plan();
    const std::string alias = band.Aliases.empty() ? std::string() : band.Aliases.front();
    if (plan.empty()) {
        return "it has no channel plan, so give a frequency instead; check with: corv bands " + alias;
    }
    // A plan of up to 24 channels is listed in full; from 25 on, only its first and last names and
    // the count are given, to keep the error short.
    if (plan.size() > 24) {
        return "it runs " + plan.front().Name + " to " + plan.back().Name + ", " +
               std::to_string(plan.size()) + " channels; check with: corv bands " + alias;
    }
    std::string names;
    for (size_t i = 0; i < plan.size(); ++i) {
        names += (i ? ", " : "") + plan[i].Name;
    }
    return "its channels are " + names + "; check with: corv bands " + alias;
}

Result<DialTarget> resolveDial(const std::string& arg, const std::string& example,
                               const bandplan::Band* band) {
    // The plan comes before the numeric test, so a channel called "16" is found as a channel and
    // not read as a frequency. A miss ends here, with no fallback to frequencies or presets.
    if (band != nullptr) {
        if (auto p = bandplan::ResolvePlanChannel(arg, *band)) {
            return DialTarget{p->Hz, *p};
        }
        return Error::text("no channel called " + Quote(arg) + " in the " + band->Name + " plan; " +
                           planHint(*band));
    }
    // The choice is final: a word such as "2x" goes to the frequency parser, and its failure is
    // returned without trying the presets.
    if (looksNumeric(arg)) {
        auto hz = units::ParseFrequency(arg);
        if (!hz) {
            return hz.error();
        }
        return DialTarget{*hz, std::nullopt};
    }
    auto p = bandplan::ResolvePreset(arg);
    if (!p) {
        return Error::wrap("%w; or give a frequency such as " + example, p.error());
    }
    return DialTarget{p->Hz, *p};
}

Result<DialTarget> resolveDialTarget(const std::optional<std::string>& arg, const std::string& verb,
                                     const std::string& usage, const std::string& example,
                                     const bandplan::Band* band) {
    if (arg) {
        auto t = resolveDial(*arg, example, band);
        if (t) {
            return t;
        }
        // These refusals already carry help, either the plan hint or an example frequency. Only a
        // failed frequency still needs the example added below.
        if (band != nullptr || !looksNumeric(*arg)) {
            return usageError(t.error());
        }
        return usageError(Error::wrap("%w. Example: " + example, t.error()));
    }
    if (band != nullptr) {
        return usageError(Error::text(verb + " needs a channel of the " + band->Name + " plan: " + usage +
                                      "; check with: corv bands " +
                                      (band->Aliases.empty() ? std::string() : band->Aliases.front())));
    }
    return usageError(
        Error::text(verb + " needs a frequency or preset: " + usage + "; check with: corv help presets"));
}

} // namespace corvane::tools::cli
