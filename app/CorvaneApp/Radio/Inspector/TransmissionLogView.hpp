#pragma once

#include "CorvaneClient/Plan/BookmarkGroup.hpp"
#include "CorvaneClient/Recordings/RecordingManifest.hpp"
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
    // The rows again from the log and the readings, with the group and the kept parts as last read:
    // what a telemetry message moves, which comes many times a second.
    void refreshRows();

    AppSession& session_;
    int budget_;
    // Read again only when the session's fields change, never for a telemetry message.
    std::optional<BookmarkGroup> group_;
    std::vector<RecordingManifest> manifests_;
    QLabel* day_;
    RecordSwitch* switch_;
    LogRowsView* rows_;
    SessionWatch watch_;
};

} // namespace corvane::app
