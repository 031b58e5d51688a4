/*
 * Turns the loose arguments of corv ai use into feature, provider and model triples, or into a
 * refusal that in many cases spells out the command to type instead. useChoices first rules out
 * wrong counts and unknown features, then checks spelling, then takes the shapes that name a
 * feature, and last those that start with a provider. What is left out is filled from
 * DefaultModel, and the features a provider serves are worked out from those same defaults.
 * Nothing is stored here; the caller gets the choices.
 */
#include "internal/cli/ai/AIChoices.hpp"

#include "common/providers/Providers.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "pkg/corvane/base/Format.hpp"

namespace corvane::tools::cli {

namespace {

Error refuse(const std::string& text) {
    return usageError(Error::text(text));
}

std::string joined(const std::vector<std::string>& items, const std::string& sep) {
    std::string out;
    for (const auto& i : items) {
        if (!out.empty()) {
            out += sep;
        }
        out += i;
    }
    return out;
}

v1::FeatureModel choice(const std::string& f, const std::string& p, const std::string& m) {
    v1::FeatureModel fm;
    fm.set_feature(f);
    fm.set_provider(p);
    fm.set_model(m);
    return fm;
}

Error noDefault(const std::string& p, const std::string& f) {
    return refuse(p + " has no default model for " + FeatureWords(f) + "; name one: corv ai use " + f + " " +
                  p + " <model>");
}

} // namespace

MaybeError checkProvider(const std::string& name) {
    bool ok = !name.empty();
    for (size_t i = 0; ok && i < name.size(); ++i) {
        const char c = name[i];
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        // A separator may not come first: "a-b" passes, "-a" and "Ab" do not. The loop stops at
        // the first bad character, and an empty name fails before it starts.
        ok = alnum || (i > 0 && (c == '.' || c == '_' || c == '-'));
    }
    if (ok) {
        return std::nullopt;
    }
    return refuse(Quote(name) + " is not a provider name; providers are spelled in lower case, such as "
                                "anthropic, openai or deepgram");
}

std::string unbracketed(const std::string& text) {
    const size_t at = text.find(" (or ");
    if (at == std::string::npos) {
        return text;
    }
    std::string rest = text.substr(at + 5);
    if (!rest.empty() && rest.back() == ')') {
        rest.pop_back();
    }
    return text.substr(0, at) + ", or " + rest;
}

Error ambiguousModel(const std::string& p, const std::string& m, const std::vector<std::string>& served) {
    const std::string shown = m.empty() ? "<model>" : m;
    std::vector<std::string> forms;
    for (const auto& f : served) {
        const std::string form = "corv ai use " + f + " " + p + " " + shown;
        // A model that is one feature's default points to that feature, so its command replaces
        // the whole list of suggestions.
        if (m == DefaultModel(p, f)) {
            forms = {form};
            break;
        }
        forms.push_back(form);
    }
    return refuse(m + " could be a model for " + joined(served, " or ") + ", since " + p +
                  " serves both; say which: " + joined(forms, ", or "));
}

Result<std::vector<v1::FeatureModel>> useChoices(const std::vector<std::string>& args,
                                                 const std::vector<v1::Credential>& keys) {
    if (args.empty() || args.size() > 3) {
        return refuse("corv ai use takes a feature, a provider and a model");
    }
    const bool firstIsFeature = IsAIFeature(args[0]);
    if (args.size() == 1 && firstIsFeature) {
        return refuse("name the provider " + FeatureWords(args[0]) + " should call: " + AddCommand(args[0]));
    }
    // Two words ending in a known provider are read as a misspelt feature and its provider, not as
    // a provider and a model. Three words leave no other reading, since the first must be the
    // feature.
    if (!firstIsFeature && (args.size() == 3 || (args.size() == 2 && IsKnownProvider(args[1])))) {
        return refuse("no feature named " + Quote(args[0]) + "; the features are " +
                      joined(AIFeatures(), " and "));
    }
    for (size_t i = 0; i < std::min<size_t>(args.size(), 2); ++i) {
        if (!IsAIFeature(args[i])) {
            if (auto bad = checkProvider(args[i])) {
                return *bad;
            }
        }
    }
    if (args.size() == 3) {
        const std::string& f = args[0];
        const std::string& p = args[1];
        const std::string m = args[2].empty() ? DefaultModel(p, f) : args[2];
        if (m.empty()) {
            return noDefault(p, f);
        }
        return std::vector<v1::FeatureModel>{choice(f, p, m)};
    }
    // Exactly two arguments remain here when the first is a feature: one was refused above and
    // three have returned.
    if (firstIsFeature) {
        const std::string m = DefaultModel(args[1], args[0]);
        if (m.empty()) {
            return noDefault(args[1], args[0]);
        }
        return std::vector<v1::FeatureModel>{choice(args[0], args[1], m)};
    }
    const std::string& p = args[0];
    const std::string m = args.size() == 2 ? args[1] : "";
    std::vector<std::string> served;
    for (const auto& f : AIFeatures()) {
        if (!DefaultModel(p, f).empty()) {
            served.push_back(f);
        }
    }
    // A provider that IsKnownProvider does not list has to be placed by the user, unless a stored
    // key gives it an endpoint; then it is taken to serve the assistant.
    if (!IsKnownProvider(p)) {
        bool withEndpoint = false;
        for (const auto& k : keys) {
            withEndpoint = withEndpoint || (k.provider() == p && !k.endpoint().empty());
        }
        if (!withEndpoint) {
            const std::string shown = m.empty() ? "<model>" : m;
            return refuse("corv does not know which feature " + p +
                          " serves; say which: corv ai use speech " + p + " " + shown +
                          ", or corv ai use assistant " + p + " " + shown);
        }
        served = {"assistant"};
    }
    // A provider alone sets every feature it serves, each to its default. One missing default
    // refuses the whole command, so the caller never gets part of the choices.
    if (args.size() == 1) {
        std::vector<v1::FeatureModel> out;
        for (const auto& f : served) {
            const std::string d = DefaultModel(p, f);
            if (d.empty()) {
                return noDefault(p, f);
            }
            out.push_back(choice(f, p, d));
        }
        return out;
    }
    // A model name does not tell its feature, so it is accepted without one just when the provider
    // serves a single feature.
    if (served.size() > 1) {
        return ambiguousModel(p, m, served);
    }
    const std::string& f = served.front();
    const std::string chosen = m.empty() ? DefaultModel(p, f) : m;
    if (chosen.empty()) {
        return noDefault(p, f);
    }
    return std::vector<v1::FeatureModel>{choice(f, p, chosen)};
}

} // namespace corvane::tools::cli
