#pragma once

#include "CorvaneClient/Assistant/UsageFold.hpp"

#include <QWidget>

class QGridLayout;

namespace corvane::app {

// The folded usage as a grid: the head, a row per period, provider, model and feature, a hairline
// and the total. Count columns are trailing-aligned.
class UsageTable : public QWidget {
public:
    explicit UsageTable(QWidget* parent = nullptr);
    // Builds the grid again only when the fold or the period differ from those shown.
    void setFold(const UsageFold& fold, UsageFold::Period period);

private:
    QGridLayout* grid_;
    UsageFold fold_;
    UsageFold::Period period_ = UsageFold::Period::day;
    bool built_ = false;
};

} // namespace corvane::app
