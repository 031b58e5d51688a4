#pragma once

#include "CorvaneClient/Assistant/UsageFold.hpp"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

namespace corvane::app {

// "By day" and "By month": two app-drawn segments on a rounded chrome fill, the chosen one raised.
class PeriodSwitch : public QWidget {
public:
    explicit PeriodSwitch(std::function<void(UsageFold::Period)> chosen, QWidget* parent = nullptr);
    void setPeriod(UsageFold::Period period);
    UsageFold::Period period() const { return period_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Segment;
    UsageFold::Period period_ = UsageFold::Period::day;
    std::vector<Segment*> segments_;
};

} // namespace corvane::app
