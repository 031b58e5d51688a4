/*
 * Holds one settings row's provider and model choice between what is stored and what the user is
 * still entering. pick() and writeTyped() are the methods that change it; each returns a Write
 * once a choice is complete, and nothing otherwise. While typedProvider is unset the stored row
 * applies, and current() settles that question for the other methods.
 */
#include "CorvaneClient/Assistant/FeatureChoice.hpp"

#include <algorithm>

namespace corvane::app {

namespace {

// Blanks and tabs only: a line break in a typed model stays, as the daemon will refuse it.
std::string trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::vector<std::string> catalogueModels(std::string_view provider) {
    const AIProvider* p = ProviderCatalog::provider(provider, ProviderCatalog::all());
    return p ? p->models : std::vector<std::string>();
}

} // namespace

std::string FeatureChoice::current(const FeatureRow& row) const {
    return typedProvider ? *typedProvider : row.provider;
}

std::vector<std::string> FeatureChoice::providerIDs(const FeatureRow& row) {
    std::vector<std::string> ids;
    for (const FeatureRow::Choice& c : row.choices) {
        ids.push_back(c.provider.id);
    }
    if (!row.provider.empty() && std::find(ids.begin(), ids.end(), row.provider) == ids.end()) {
        ids.push_back(row.provider);
    }
    return ids;
}

std::string FeatureChoice::privacy(const FeatureRow& row) const {
    const std::string p = current(row);
    for (const FeatureRow::Choice& c : row.choices) {
        if (c.provider.id == p) {
            return c.privacy;
        }
    }
    return row.privacy;
}

std::vector<std::string> FeatureChoice::models(const FeatureRow& row) const {
    return catalogueModels(current(row));
}

FeatureChoice::Control FeatureChoice::control(const FeatureRow& row) const {
    // pick() sets typedProvider only for a provider without catalogue models, so there is no list
    // to offer. A stored provider without models gets the field too, further down.
    if (typedProvider) {
        return Control::field;
    }
    if (!models(row).empty()) {
        return Control::picker;
    }
    return row.provider.empty() ? Control::none : Control::field;
}

std::vector<std::string> FeatureChoice::modelChoices(const FeatureRow& row,
                                                     const std::vector<std::string>& models) {
    if (row.model.empty() || std::find(models.begin(), models.end(), row.model) != models.end()) {
        return models;
    }
    std::vector<std::string> out{row.model};
    out.insert(out.end(), models.begin(), models.end());
    return out;
}

std::optional<FeatureChoice::Write> FeatureChoice::pick(const FeatureRow& row, std::string_view provider) {
    if (provider.empty()) {
        return std::nullopt;
    }
    // This has to come before the current() test: while another provider waits for its model,
    // picking the stored one drops the waiting one, and nothing needs sending.
    if (provider == row.provider) {
        typedProvider.reset();
        return std::nullopt;
    }
    // Picking the waiting provider again must not clear the model typed so far.
    if (provider == current(row)) {
        return std::nullopt;
    }
    const std::vector<std::string> listed = catalogueModels(provider);
    if (!listed.empty()) {
        typedProvider.reset();
        return Write{std::string(provider), listed.front()};
    }
    typedProvider = std::string(provider);
    // A model typed for an earlier provider must not carry over to this one.
    typedModel.clear();
    return std::nullopt;
}

std::optional<FeatureChoice::Write> FeatureChoice::writeTyped(const FeatureRow& row) {
    std::string model = trimBlanks(typedModel);
    std::string provider = current(row);
    if (model.empty() || provider.empty()) {
        return std::nullopt;
    }
    // current() returned a copy, so the provider survives this reset. On the early return above,
    // the waiting provider stays in place.
    typedProvider.reset();
    return Write{std::move(provider), std::move(model)};
}

} // namespace corvane::app
