/*
 * Shows usage as a table or, when there are no rows to show, as a sentence in its place. It keeps
 * the last lines, their time and the chosen period; setLines() and the period switch each change
 * their part of that and call refold(), which folds the lines again and picks what is visible.
 */
#include "Assistant/UsageGroup.hpp"

#include "Assistant/PeriodSwitch.hpp"
#include "Assistant/PlainLabel.hpp"
#include "Assistant/UsageTable.hpp"
#include "Theme/SectionHeader.hpp"
#include "Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane::app {

// The switch's callback uses table_ and empty_, which are made after the switch, so it must not be
// called before those two exist.
UsageGroup::UsageGroup(QWidget* parent)
    : QWidget(parent), switch_(new PeriodSwitch(
                           [this](UsageFold::Period p) {
                               period_ = p;
                               refold();
                           },
                           this)),
      table_(new UsageTable(this)),
      empty_(plainLabel(QStringLiteral("No usage reported yet; calls made with these keys are counted here."),
                        Theme::Font::aside(), Theme::inkTertiary(), this)) {
    setObjectName(QStringLiteral("settings.ai.usage"));
    empty_->setObjectName(QStringLiteral("settings.ai.usage.empty"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* head = new QHBoxLayout();
    head->addWidget(new SectionHeader(QStringLiteral("Usage"), this), 0, Qt::AlignVCenter);
    head->addStretch(1);
    head->addWidget(switch_, 0, Qt::AlignVCenter);
    column->addLayout(head);
    column->addWidget(table_);
    column->addWidget(empty_);
    column->addWidget(
        plainLabel(qText(UsageFold::note), Theme::Font::footnote(), Theme::inkFaintest(), this));
    refold();
}

void UsageGroup::setLines(const Lines& lines, std::chrono::system_clock::time_point now) {
    lines_ = lines;
    now_ = now;
    refold();
}

void UsageGroup::refold() {
    // The day view starts at a day counted back from now_, the time given to the last setLines()
    // and not that of the click. The month view passes no start.
    const std::optional<std::string> since =
        period_ == UsageFold::Period::day ? std::optional(UsageFold::sinceDay(now_, UsageFold::dayViewDays))
                                          : std::nullopt;
    const UsageFold fold(lines_, period_, since);
    table_->setVisible(!fold.rows.empty());
    empty_->setVisible(fold.rows.empty());
    if (!fold.rows.empty()) {
        table_->setFold(fold, period_);
    }
}

} // namespace corvane::app
