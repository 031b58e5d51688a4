#pragma once

#include "CorvaneClient/Assistant/AISettings.hpp"

#include <QWidget>

#include <map>
#include <string>
#include <vector>

class QVBoxLayout;

namespace corvane::app {

class AppSession;
class FeatureRowView;

// "Features": one row per feature, kept by feature id so a provider waiting for its model stays.
class FeaturesGroup : public QWidget {
public:
    explicit FeaturesGroup(AppSession& session, QWidget* parent = nullptr);
    void setRows(const std::vector<FeatureRow>& rows);
    FeatureRowView* row(const std::string& feature) const;

private:
    AppSession& session_;
    QVBoxLayout* column_;
    std::map<std::string, FeatureRowView*> rows_;
};

} // namespace corvane::app
