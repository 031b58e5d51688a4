#pragma once

#include "CorvaneClient/Assistant/AISettings.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

// What one feature row of the settings holds while the user picks: a provider picked that lists
// no models waits here for a typed model. The row itself comes afresh from the daemon's state.
struct FeatureChoice {
    // A choice to send to the daemon.
    struct Write {
        std::string provider;
        std::string model;
        bool operator==(const Write&) const = default;
    };
    enum class Control { none, picker, field };

    std::optional<std::string> typedProvider;
    std::string typedModel;

    // The typed provider while there is one, else the stored one.
    std::string current(const FeatureRow& row) const;
    // The choices' ids in order, then the stored provider when it is not among them.
    static std::vector<std::string> providerIDs(const FeatureRow& row);
    // The sentence of the current provider's choice, else the row's own.
    std::string privacy(const FeatureRow& row) const;
    // The current provider's catalogue models; none when the catalogue lacks it.
    std::vector<std::string> models(const FeatureRow& row) const;
    Control control(const FeatureRow& row) const;
    // The models with a stored model the list lacks first, so it stays listed and selected.
    static std::vector<std::string> modelChoices(const FeatureRow& row,
                                                 const std::vector<std::string>& models);

    // A provider picked: a provider with models is written at once with its first one; one without
    // waits for a typed model; the stored one again goes back to it.
    std::optional<Write> pick(const FeatureRow& row, std::string_view provider);
    // Return in the model field: the trimmed model with the current provider, unless either is empty.
    std::optional<Write> writeTyped(const FeatureRow& row);
};

} // namespace corvane::app
