/*
 * Fills a grid with a heading, one row per fold row, a rule and a total. setFold() does the work:
 * it returns early when nothing changed, otherwise empties the grid and builds new labels from its
 * own copy of the fold. The first three columns are fixed, and the rest come from the fold's
 * columns(), in the same order in the heading, the rows and the total.
 */
#include "Assistant/UsageTable.hpp"

#include "Assistant/PlainLabel.hpp"
#include "CorvaneClient/Assistant/AISettings.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Rule.hpp"
#include "Theme/Theme.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane::app {

UsageTable::UsageTable(QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this)) {
    setObjectName(QStringLiteral("settings.ai.usage.table"));
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(5);
}

void UsageTable::setFold(const UsageFold& fold, UsageFold::Period period) {
    // built_ lets the first call through even when the fold and period equal the ones the table
    // starts with; otherwise such a call would leave the grid without its heading.
    if (built_ && fold == fold_ && period == period_) {
        return;
    }
    built_ = true;
    fold_ = fold;
    period_ = period;
    // takeAt() moves the remaining items down, so index 0 is taken until none is left. It hands
    // over the item but does not remove its widget, which would stay on screen if it were not
    // deleted too.
    while (QLayoutItem* item = grid_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::vector<UsageFold::Column> columns = fold_.columns();
    auto cell = [this](const QString& text, const QFont& font, const QColor& colour, int row, int column,
                       Qt::Alignment align = Qt::AlignLeft) {
        QLabel* l = plainLabel(text, font, colour, this, false);
        grid_->addWidget(l, row, column, align | Qt::AlignVCenter);
        return l;
    };
    int r = 0;
    const QFont& head = Theme::Font::columnHead();
    cell(period_ == UsageFold::Period::day ? QStringLiteral("DAY") : QStringLiteral("MONTH"), head,
         Theme::inkFaint(), r, 0);
    cell(QStringLiteral("MODEL"), head, Theme::inkFaint(), r, 1);
    cell(QStringLiteral("FEATURE"), head, Theme::inkFaint(), r, 2);
    for (size_t c = 0; c < columns.size(); ++c) {
        cell(qText(UsageFold::head(columns[c])), head, Theme::inkFaint(), r, 3 + static_cast<int>(c),
             Qt::AlignRight);
    }
    for (const UsageRow& row : fold_.rows) {
        ++r;
        cell(qText(row.period), Theme::Font::value(), Theme::inkTertiary(), r, 0);
        // Model and provider share one grid cell through a widget of their own, whose deletion on
        // the next build takes both labels with it.
        auto* model = new QWidget(this);
        auto* lines = new QVBoxLayout(model);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(1);
        lines->addWidget(
            plainLabel(qText(row.model), Theme::Font::value(), Theme::inkSecondary(), model, false));
        lines->addWidget(plainLabel(qText(ProviderCatalog::name(row.provider, ProviderCatalog::all())),
                                    Theme::Font::valueSmall(), Theme::inkMuted(), model, false));
        grid_->addWidget(model, r, 1, Qt::AlignLeft | Qt::AlignVCenter);
        cell(qText(row.feature), Theme::Font::value(), Theme::inkTertiary(), r, 2);
        for (size_t c = 0; c < columns.size(); ++c) {
            cell(qText(UsageFold::value(columns[c], row)), Theme::Font::value(), Theme::inkSecondary(), r,
                 3 + static_cast<int>(c), Qt::AlignRight);
        }
    }
    ++r;
    auto* rule = new Rule(Qt::Horizontal, Theme::hairline(), this);
    decorative(rule);
    // With 4 rows and 2 fold columns, the rule is in row 5 and spans 5 columns, and the total is
    // in row 6.
    grid_->addWidget(rule, r, 0, 1, 3 + static_cast<int>(columns.size()));
    ++r;
    QLabel* total = cell(QStringLiteral("total"), Theme::Font::value(), Theme::ink(), r, 0);
    total->setObjectName(QStringLiteral("settings.ai.usage.total"));
    for (size_t c = 0; c < columns.size(); ++c) {
        cell(qText(UsageFold::value(columns[c], fold_.total)), Theme::Font::value(), Theme::ink(), r,
             3 + static_cast<int>(c), Qt::AlignRight);
    }
    // The grid keeps its own width: a wider pane leaves room after it.
    grid_->setColumnStretch(4 + static_cast<int>(columns.size()), 1);
}

} // namespace corvane::app
