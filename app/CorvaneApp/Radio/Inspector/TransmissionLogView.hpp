#pragma once

#include "Session/SessionWatch.hpp"

#include <QWidget>

class QLabel;

namespace corvane::app {

class AppSession;
class LogRowsView;
class RecordSwitch;

// The recent transmissions of the tuned channel with the record switch: the on-air one on top,
// then as many finished ones as the height the column gives it holds.
class TransmissionLogView : public QWidget {
public:
    explicit TransmissionLogView(AppSession& session, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    int budget() const { return budget_; }
    QLabel* dayWords() const { return day_; }
    RecordSwitch* recordSwitch() const { return switch_; }
    LogRowsView* rows() const { return rows_; }
    // Reads the log, the readings, the bookmarks, the recordings and the playback again.
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    AppSession& session_;
    int budget_;
    QLabel* day_;
    RecordSwitch* switch_;
    LogRowsView* rows_;
    SessionWatch watch_;
};

} // namespace corvane::app
