#pragma once

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

namespace corvane::app {

// "thinking…" with a spinner, from 0.3 s after `since`, counting whole seconds from 3 on. It ticks
// at since + 0.3 s and every second after, only while shown.
class WaitingRow : public QWidget {
public:
    using Clock = std::chrono::system_clock;
    using TimePoint = std::chrono::time_point<Clock, std::chrono::duration<double>>;

    WaitingRow(std::function<Clock::time_point()> now, QWidget* parent = nullptr);
    // The clock given, or the system's when none is.
    static std::function<Clock::time_point()> orSystemClock(std::function<Clock::time_point()> now);
    void setSince(TimePoint since);
    TimePoint since() const { return since_; }
    // The words at d: "thinking…", then "thinking… <n>s".
    static QString words(TimePoint since, TimePoint d);
    // What the row shows now; empty before the first 0.3 s.
    QString shownWords() const { return shown_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();
    void schedule();
    TimePoint now() const;
    std::function<Clock::time_point()> now_;
    TimePoint since_;
    QString shown_;
    QTimer timer_;
    int spin_ = 0;
};

} // namespace corvane::app
