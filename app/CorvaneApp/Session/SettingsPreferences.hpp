/*
 * Declares preferences whose getters give nullopt for a value that is missing or of another kind,
 * which leaves the default to the caller.
 */
#pragma once

#include "CorvaneClient/Readings/AppPreferences.hpp"

#include <memory>

class QSettings;

namespace corvane::app {

// The preferences in QSettings("Corvane", "Corvane"): $XDG_CONFIG_HOME/Corvane/Corvane.conf, each
// write synced at once.
class SettingsPreferences : public Preferences {
public:
    SettingsPreferences();
    // Defined in the source file, since unique_ptr can delete a QSettings only where the type is
    // complete.
    ~SettingsPreferences() override;

    std::optional<std::string> text(const std::string& key) const override;
    std::optional<bool> boolean(const std::string& key) const override;
    std::optional<int64_t> integer(const std::string& key) const override;
    void setText(const std::string& key, const std::string& value) override;
    void setBoolean(const std::string& key, bool value) override;
    void setInteger(const std::string& key, int64_t value) override;

private:
    std::unique_ptr<QSettings> settings_;
};

} // namespace corvane::app
