/*
 * Shows one feature's settings row: its title and description, a provider picker, a model control
 * that is a picker, a text field or absent, and the footnotes. Stored values arrive as row_
 * through the constructor and setRow, and refresh pushes them into the widgets. choice_ holds what
 * row_ does not, namely a picked provider still waiting for a model and the typed model text.
 * Input runs the other way: a picked entry or Return in the model field ends in write, which hands
 * the provider and model to the session.
 */
#include "Assistant/FeatureRowView.hpp"

#include "Assistant/PlainLabel.hpp"
#include "Assistant/SettingsField.hpp"
#include "CorvaneClient/Text/ViewIdentifier.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/ChoiceList.hpp"
#include "Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvane::app {

namespace {

void setShownText(QLabel* label, const QString& text) {
    if (label->text() != text) {
        label->setText(text);
    }
}

// Entries with these values and texts, set only when they differ, the selection on `selected`
// (none when no entry has it); never announced.
void fill(SettingsPicker* picker, const std::vector<std::pair<QString, QString>>& items,
          const QString& selected) {
    // Clearing, adding and selecting would each emit index signals; the blocker holds them back
    // until the picker is complete.
    const QSignalBlocker quiet(picker);
    bool same = picker->count() == static_cast<int>(items.size());
    // Value and text are both compared, since a name can change under the same id. An unchanged
    // list is not rebuilt.
    for (int i = 0; same && i < picker->count(); ++i) {
        same = picker->itemData(i).toString() == items[static_cast<size_t>(i)].first &&
               picker->itemText(i) == items[static_cast<size_t>(i)].second;
    }
    if (!same) {
        picker->clear();
        for (const auto& [value, text] : items) {
            picker->addItem(text, value);
        }
    }
    // Runs for an unchanged list too, because the person's pick may have moved the selection away
    // from `selected`.
    picker->setCurrentIndex(picker->indexOf(selected));
    describeCurrent(picker);
}

} // namespace

// The initializers of provider_ use id_ and controls_, so both must be declared before it in the
// class.
FeatureRowView::FeatureRowView(AppSession& session, const FeatureRow& row, QWidget* parent)
    : QWidget(parent), session_(session), row_(row),
      id_(QStringLiteral("settings.ai.feature.") + qText(ViewIdentifier::slug(row.feature))),
      title_(plainLabel(QString(), Theme::Font::label(), Theme::ink(), this)),
      does_(plainLabel(QString(), Theme::Font::aside(), Theme::inkTertiary(), this)),
      controls_(new QWidget(this)),
      provider_(new SettingsPicker(id_ + QStringLiteral(".provider"), controls_)),
      none_(plainLabel(QStringLiteral("No provider is offered for it yet."), Theme::Font::footnote(),
                       Theme::inkFaintest(), this)),
      privacy_(plainLabel(QString(), Theme::Font::footnote(), Theme::inkFaintest(), this)),
      missingKey_(plainLabel(QString(), Theme::Font::footnote(), Theme::caution(), this)) {
    identifiedGroup(this, id_);
    // The pickers show no title; on Linux a picker is labelled only by a label whose buddy it is,
    // so each has one that is never drawn.
    providerLabel_ = new QLabel(controls_);
    providerLabel_->setTextFormat(Qt::PlainText);
    providerLabel_->setBuddy(provider_);
    providerLabel_->hide();
    // This label gets its buddy in refreshModel, as no model control exists yet.
    modelLabel_ = new QLabel(controls_);
    modelLabel_->setTextFormat(Qt::PlainText);
    modelLabel_->hide();
    privacy_->setObjectName(id_ + QStringLiteral(".privacy"));
    missingKey_->setObjectName(id_ + QStringLiteral(".missingKey"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(title_);
    column->addWidget(does_);
    controlsRow_ = new QHBoxLayout(controls_);
    controlsRow_->setContentsMargins(0, 2, 0, 2);
    controlsRow_->setSpacing(8);
    // The provider picker is item 0 and the stretch follows it, so a model control inserted at 1
    // lands between them. refreshModel relies on that order.
    controlsRow_->addWidget(provider_, 0, Qt::AlignVCenter);
    controlsRow_->addStretch(1);
    column->addWidget(controls_);
    column->addWidget(none_);
    column->addWidget(privacy_);
    column->addWidget(missingKey_);
    // activated, not currentIndexChanged: a refill from the mirror writes nothing.
    QObject::connect(provider_, &QComboBox::activated, this,
                     [this](int index) { pick(provider_->itemData(index).toString()); });
    // Called directly, since setRow returns early for a row equal to row_.
    refresh();
}

void FeatureRowView::setRow(const FeatureRow& row) {
    if (row == row_) {
        return;
    }
    row_ = row;
    refresh();
}

void FeatureRowView::refresh() {
    setShownText(title_, qText(row_.title));
    setShownText(providerLabel_, qText(row_.title) + QStringLiteral(" provider"));
    setShownText(modelLabel_, qText(row_.title) + QStringLiteral(" model"));
    setShownText(does_, qText(row_.does));
    // A stored provider keeps the controls visible even with no choices: empty choices and
    // provider "x" still show the picker, not the "No provider" line.
    const bool offered = !row_.choices.empty() || !row_.provider.empty();
    controls_->setVisible(offered);
    none_->setVisible(!offered);
    setShownText(privacy_, qText(choice_.privacy(row_)));
    missingKey_->setVisible(row_.missingKey.has_value());
    setShownText(missingKey_, row_.missingKey ? qText(*row_.missingKey) : QString());
    refreshProviders();
    refreshModel();
}

void FeatureRowView::refreshProviders() {
    std::vector<std::pair<QString, QString>> items;
    const std::string current = choice_.current(row_);
    // The placeholder's value is the empty string, so selecting an empty `current` in fill lands
    // on it. It is gone once there is a current provider.
    if (current.empty()) {
        items.emplace_back(QString(), QStringLiteral("Not chosen"));
    }
    for (const std::string& id : FeatureChoice::providerIDs(row_)) {
        items.emplace_back(qText(id), qText(ProviderCatalog::name(id, ProviderCatalog::all())));
    }
    fill(provider_, items, qText(current));
}

void FeatureRowView::refreshModel() {
    const FeatureChoice::Control control = choice_.control(row_);
    // The control of the wrong kind goes first, so at most one of modelPicker_ and modelField_
    // exists and the slot at 1 is free.
    if (control != FeatureChoice::Control::picker && modelPicker_) {
        delete modelPicker_;
        modelPicker_ = nullptr;
    }
    if (control != FeatureChoice::Control::field && modelField_) {
        delete modelField_;
        modelField_ = nullptr;
    }
    if (control == FeatureChoice::Control::picker) {
        if (!modelPicker_) {
            modelPicker_ = new SettingsPicker(id_ + QStringLiteral(".model"), controls_);
            controlsRow_->insertWidget(1, modelPicker_, 0, Qt::AlignVCenter);
            QObject::connect(modelPicker_, &QComboBox::activated, this, [this](int index) {
                write({row_.provider, modelPicker_->itemData(index).toString().toStdString()});
            });
        }
        modelLabel_->setBuddy(modelPicker_);
        std::vector<std::pair<QString, QString>> items;
        for (const std::string& m : FeatureChoice::modelChoices(row_, choice_.models(row_))) {
            items.emplace_back(qText(m), qText(m));
        }
        fill(modelPicker_, items, qText(row_.model));
    } else if (control == FeatureChoice::Control::field && !modelField_) {
        modelField_ = new SettingsField(id_ + QStringLiteral(".model"), QStringLiteral("model"), controls_);
        modelField_->setAccessibleName(qText(row_.title) + QStringLiteral(" model"));
        modelField_->setFixedWidth(SettingsPicker::width);
        controlsRow_->insertWidget(1, modelField_, 0, Qt::AlignVCenter);
        // The field opens on the stored model unless a picked provider waits for one.
        if (!choice_.typedProvider) {
            choice_.typedModel = row_.model;
        }
        modelField_->setText(qText(choice_.typedModel));
        // textEdited comes only from the person's typing, not from setText, so filling the field
        // does not write back into typedModel.
        QObject::connect(modelField_, &QLineEdit::textEdited, this,
                         [this](const QString& text) { choice_.typedModel = text.toStdString(); });
        QObject::connect(modelField_, &QLineEdit::returnPressed, this, [this] { writeTyped(); });
    }
    // While the person types, typedModel equals the text and the field is left alone, which keeps
    // the cursor in place. It differs only when choice_ has changed typedModel itself.
    if (modelField_ && modelField_->text() != qText(choice_.typedModel)) {
        modelField_->setText(qText(choice_.typedModel));
    }
}

void FeatureRowView::pick(const QString& provider) {
    // Read before choice_.pick, which may change typedProvider. Going from one waiting provider to
    // another gives true both times, so the field is kept and refreshModel only corrects its text.
    const bool waited = choice_.typedProvider.has_value();
    const std::optional<FeatureChoice::Write> w = choice_.pick(row_, provider.toStdString());
    // A field that changes owner opens afresh: empty for a waiting provider, the stored model else.
    if (modelField_ && waited != choice_.typedProvider.has_value()) {
        delete modelField_;
        modelField_ = nullptr;
    }
    // Needed without a write too: a provider that waits for a model changes the controls but
    // stores nothing yet.
    refresh();
    if (w) {
        write(*w);
    }
}

void FeatureRowView::writeTyped() {
    // With no Write from choice_, Return does nothing and the typed text stays.
    if (const std::optional<FeatureChoice::Write> w = choice_.writeTyped(row_)) {
        refresh();
        write(*w);
    }
}

// Every write of this row ends here. row_ is not touched, so new stored values show only once
// setRow brings them.
void FeatureRowView::write(const FeatureChoice::Write& w) {
    (void)session_.setFeatureModel(row_.feature, w.provider, w.model);
}

} // namespace corvane::app
