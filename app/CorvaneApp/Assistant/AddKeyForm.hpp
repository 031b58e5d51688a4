#pragma once

#include "CorvaneClient/Assistant/AISettings.hpp"
#include "CorvaneClient/Link/Task.hpp"
#include "CorvaneClient/Text/SecretText.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;

namespace corvane::app {

class AppSession;
class SettingsField;
class SettingsPicker;

// Adds a key for a provider: the key field is masked, emptied at Add and whenever the form leaves
// the screen or any window of the app closes, and filled again only when the add failed.
class AddKeyForm : public QWidget {
public:
    explicit AddKeyForm(AppSession& session, QWidget* parent = nullptr);
    ~AddKeyForm() override;

    // The catalogue's providers that need a key, in order.
    static std::vector<AIProvider> providers();
    // Add's action.
    void add();
    // Empties the key field and drops its undo history; the closing window's editing ends first.
    void emptyKey();
    bool adding() const { return adding_; }
    // Where the focus goes when a key row above the form goes: its first control.
    QWidget* firstStop() const;
    // Told the provider whose key an Add stored, and the key as its row shows it masked.
    void onLanded(std::function<void(const std::string&, const std::string&)> landed) {
        landed_ = std::move(landed);
    }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    static Task<> adding(QPointer<AddKeyForm> form, AppSession* session, std::string provider, SecretText key,
                         SecretText restore, std::string label, std::string endpoint, std::string masked);
    QWidget* field(const QString& title, QWidget* control);
    void finish(bool stored, const SecretText& restore);
    void follow();
    std::string providerID() const;

    AppSession& session_;
    SettingsPicker* provider_;
    SettingsField* label_;
    SettingsField* key_;
    SettingsField* endpoint_;
    QWidget* endpointLine_;
    QPushButton* add_;
    bool adding_ = false;
    std::function<void(const std::string&, const std::string&)> landed_;
};

} // namespace corvane::app
