#pragma once

#include "CorvaneClient/Assistant/AISettings.hpp"
#include "CorvaneClient/Assistant/FeatureChoice.hpp"

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace corvane::app {

class AppSession;
class SettingsField;
class SettingsPicker;

// One feature: its provider picker and model picker or field, the privacy sentence and a missing
// key. A provider without listed models waits for a typed model; the wait survives new rows.
class FeatureRowView : public QWidget {
public:
    FeatureRowView(AppSession& session, const FeatureRow& row, QWidget* parent = nullptr);
    void setRow(const FeatureRow& row);
    const FeatureChoice& choice() const { return choice_; }

private:
    void refresh();
    void refreshProviders();
    void refreshModel();
    void pick(const QString& provider);
    void writeTyped();
    void write(const FeatureChoice::Write& w);

    AppSession& session_;
    FeatureRow row_;
    FeatureChoice choice_;
    QString id_;
    QLabel* title_;
    QLabel* does_;
    QWidget* controls_;
    QHBoxLayout* controlsRow_;
    SettingsPicker* provider_;
    SettingsPicker* modelPicker_ = nullptr;
    SettingsField* modelField_ = nullptr;
    QLabel* none_;
    QLabel* privacy_;
    QLabel* missingKey_;
    QLabel* providerLabel_ = nullptr;
    QLabel* modelLabel_ = nullptr;
};

} // namespace corvane::app
