#pragma once

#include "Session/SessionWatch.hpp"

#include <QWidget>

#include <optional>

class QLabel;

namespace corvane::app {

class AppSession;

// The channel's live level on a fixed -120 to 0 dBFS scale with the squelch marker over it; a
// press or drag sets the squelch at the pointer on every move, the coalescer sending the newest.
class SquelchTrack : public QWidget {
public:
    explicit SquelchTrack(AppSession& session, QWidget* parent = nullptr);

    // The value under the pointer while a drag lasts.
    std::optional<double> dragDB() const { return dragDB_; }
    // The marker's level: the drag's, else the channel's (NaN: squelch off or no channel).
    double shownSquelch() const;
    double power() const;
    bool open() const;
    QWidget* track() const { return track_; }
    // Reads the channel and the meter again.
    void refresh();

    // The track's own pointer handling, in its coordinates.
    void press(double x);
    void drag(double x);
    void release(double x);

protected:
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void fit();
    // A drag the control can no longer end (disabled, hidden) is let go without a write.
    void dropDrag();

    AppSession& session_;
    std::optional<double> dragDB_;
    QWidget* header_;
    QLabel* title_;
    QLabel* caption_;
    QLabel* captionShort_;
    QWidget* track_;
    QWidget* legend_;
    QLabel* below_;
    QLabel* marker_;
    QLabel* above_;
    SessionWatch watch_;
};

} // namespace corvane::app
