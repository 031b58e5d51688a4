/*
 * Stacks one view per feature under a section header and keeps the views across updates: setRows
 * finds each feature by its id, hands new data to the view that is there and builds one only for
 * an id it has not met.
 */
#include "Assistant/FeaturesGroup.hpp"

#include "Assistant/FeatureRowView.hpp"
#include "Theme/SectionHeader.hpp"

#include <QVBoxLayout>

namespace corvane::app {

FeaturesGroup::FeaturesGroup(AppSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("settings.ai.features"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(10);
    column_->addWidget(new SectionHeader(QStringLiteral("Features"), this));
}

void FeaturesGroup::setRows(const std::vector<FeatureRow>& rows) {
    // The two features are fixed, so rows only ever join, in the order given.
    for (const FeatureRow& row : rows) {
        if (auto it = rows_.find(row.feature); it != rows_.end()) {
            it->second->setRow(row);
        } else {
            // The group is the Qt parent and deletes the view; rows_ only points to it.
            auto* view = new FeatureRowView(session_, row, this);
            rows_.emplace(row.feature, view);
            column_->addWidget(view);
        }
    }
}

FeatureRowView* FeaturesGroup::row(const std::string& feature) const {
    auto it = rows_.find(feature);
    return it == rows_.end() ? nullptr : it->second;
}

} // namespace corvane::app
