#pragma once

#include "CorvaneClient/Assistant/UsageFold.hpp"
#include "CorvaneClient/Link/SharedList.hpp"

#include <QWidget>

#include <chrono>

class QLabel;

namespace corvane::app {

class PeriodSwitch;
class UsageTable;

// "Usage": the period switch, the table folded afresh from the mirrored lines (the last 30 days by
// day, all of them by month) or the empty words, and the note.
class UsageGroup : public QWidget {
public:
    using Lines = SharedList<corvane::v1::UsageLine>;
    explicit UsageGroup(QWidget* parent = nullptr);
    void setLines(const Lines& lines, std::chrono::system_clock::time_point now);
    UsageFold::Period period() const { return period_; }

private:
    void refold();
    Lines lines_;
    std::chrono::system_clock::time_point now_;
    UsageFold::Period period_ = UsageFold::Period::day;
    PeriodSwitch* switch_;
    UsageTable* table_;
    QLabel* empty_;
};

} // namespace corvane::app
