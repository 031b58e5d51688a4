/*
 * Lists features under a fixed introduction, each with what it does and a line per provider
 * choice. The constructor builds the introduction and an empty column once; setRows then refills
 * only that column, and leaves it alone when the rows equal those shown.
 */
#include "Assistant/WhatAIDoes.hpp"

#include "Assistant/PlainLabel.hpp"
#include "Theme/Theme.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace corvane::app {

WhatAIDoes::WhatAIDoes(QWidget* parent) : QWidget(parent), rowsBox_(new QWidget(this)) {
    setObjectName(QStringLiteral("settings.ai.explanation"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(plainLabel(qText(intro), Theme::Font::body(), Theme::inkSecondary(), this));
    rowsColumn_ = new QVBoxLayout(rowsBox_);
    rowsColumn_->setContentsMargins(0, 0, 0, 0);
    rowsColumn_->setSpacing(10);
    column->addWidget(rowsBox_);
}

// A provider named X with the privacy text "Y." that needs a key gives "X: Y. Needs a key for X.";
// without that need the words end after the privacy text.
std::string WhatAIDoes::choiceWords(const FeatureRow::Choice& choice) {
    std::string words = choice.provider.name + ": " + choice.privacy;
    if (choice.provider.reach.needsKey()) {
        words += " Needs a key for " + choice.provider.name + ".";
    }
    return words;
}

void WhatAIDoes::setRows(const std::vector<FeatureRow>& rows) {
    if (rows == rows_) {
        return;
    }
    rows_ = rows;
    // takeAt hands over the item, and null once the column is empty, which ends the loop. A layout
    // item does not own its widget, so both are deleted; the box takes its labels with it.
    while (QLayoutItem* item = rowsColumn_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const FeatureRow& row : rows_) {
        auto* box = new QWidget(rowsBox_);
        auto* lines = new QVBoxLayout(box);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        lines->addWidget(plainLabel(qText(row.title), Theme::Font::label(), Theme::ink(), box));
        lines->addWidget(plainLabel(qText(row.does), Theme::Font::aside(), Theme::inkTertiary(), box));
        if (row.choices.empty()) {
            lines->addWidget(plainLabel(QStringLiteral("No provider is offered for it yet."),
                                        Theme::Font::footnote(), Theme::inkFaintest(), box));
        }
        for (const FeatureRow::Choice& choice : row.choices) {
            lines->addWidget(
                plainLabel(qText(choiceWords(choice)), Theme::Font::footnote(), Theme::inkFaintest(), box));
        }
        rowsColumn_->addWidget(box);
    }
}

} // namespace corvane::app
