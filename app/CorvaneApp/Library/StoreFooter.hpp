#pragma once

#include "Session/SessionWatch.hpp"

#include <QWidget>

#include <optional>
#include <utility>

namespace corvane::app {

class AppSession;

// The foot of the sidebar: a gauge of the recordings store against the daemon's cap and its words.
class StoreFooter : public QWidget {
public:
    explicit StoreFooter(AppSession& session, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The gauge's fill as drawn: none without a cap.
    std::optional<double> fraction() const;
    QString words() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    AppSession& session_;
    // The fill and words last painted.
    std::optional<std::pair<std::optional<double>, QString>> shown_;
    SessionWatch watch_;
};

} // namespace corvane::app
