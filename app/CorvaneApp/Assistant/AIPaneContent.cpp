/*
 * Builds the AI pane's column once and then redraws it from one snapshot of inputs. The
 * constructor lays out every child in reading order, and setInputs hands the parts their rows and
 * decides what shows. Whether any AI is set up picks one of two faces: the explanation, or the
 * features and usage with their rules. The keys belong to both.
 */
#include "Assistant/AIPaneContent.hpp"

#include "Assistant/FeaturesGroup.hpp"
#include "Assistant/KeysGroup.hpp"
#include "Assistant/PlainLabel.hpp"
#include "Assistant/SettingsNoticeLine.hpp"
#include "Assistant/UsageGroup.hpp"
#include "Assistant/WhatAIDoes.hpp"
#include "CorvaneClient/Assistant/AISettings.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Rule.hpp"
#include "Theme/Theme.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace corvane::app {

// The notice line's callback only clears the session's notice; the line itself goes when setInputs
// next comes without one.
AIPaneContent::AIPaneContent(AppSession& session, QWidget* parent)
    : QWidget(parent),
      daemonDown_(plainLabel(qText(daemonDownWords), Theme::Font::label(), Theme::caution(), this)),
      notice_(new SettingsNoticeLine([&session] { session.setSettingsNotice(std::nullopt); }, this)),
      explanation_(new WhatAIDoes(this)), keys_(new KeysGroup(session, this)),
      featuresRule_(new Rule(Qt::Horizontal, Theme::hairline(), this)),
      features_(new FeaturesGroup(session, this)),
      usageRule_(new Rule(Qt::Horizontal, Theme::hairline(), this)), usage_(new UsageGroup(this)) {
    setObjectName(QStringLiteral("settings.ai.content"));
    decorative(featuresRule_);
    decorative(usageRule_);
    daemonDown_->setObjectName(QStringLiteral("settings.ai.daemonDown"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(22);
    for (QWidget* w : {static_cast<QWidget*>(daemonDown_), static_cast<QWidget*>(notice_),
                       static_cast<QWidget*>(explanation_), static_cast<QWidget*>(keys_), featuresRule_,
                       static_cast<QWidget*>(features_), usageRule_, static_cast<QWidget*>(usage_)}) {
        column->addWidget(w);
    }
    // The stretch takes the spare height, so the parts that show stay together at the top.
    column->addStretch(1);
}

void AIPaneContent::setInputs(const Inputs& in) {
    const std::vector<AIProvider>& all = ProviderCatalog::all();
    const bool any = AISettings::hasAnyAI(in.ai, all);
    daemonDown_->setVisible(in.daemonDown);
    notice_->setVisible(in.notice.has_value());
    if (in.notice) {
        notice_->setText(qText(*in.notice));
    }
    // Made once for whichever face shows: the explanation lists these rows while no AI is set up,
    // the features group once one is.
    const std::vector<FeatureRow> features = AISettings::featureRows(in.ai, all);
    explanation_->setVisible(!any);
    if (!any) {
        explanation_->setRows(features);
    }
    keys_->setRows(AISettings::keyRows(in.ai, in.now, all));
    for (QWidget* w :
         {featuresRule_, static_cast<QWidget*>(features_), usageRule_, static_cast<QWidget*>(usage_)}) {
        w->setVisible(any);
    }
    // Groups hidden above keep their old rows, which is harmless because the pass that shows them
    // again also fills them here.
    if (any) {
        features_->setRows(features);
        usage_->setLines(in.usage, in.now);
    }
}

} // namespace corvane::app
