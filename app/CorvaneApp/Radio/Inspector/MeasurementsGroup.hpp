#pragma once

#include "Session/SessionWatch.hpp"

#include <QWidget>

#include <utility>
#include <vector>

class QLabel;

namespace corvane::app {

class AppSession;

// The six measurement rows of the tuned channel and its radio: label at the left, value at the
// right. The texts are made again from the session and its feeds on every change they follow.
class MeasurementsGroup : public QWidget {
public:
    explicit MeasurementsGroup(AppSession& session, QWidget* parent = nullptr);
    // Each row's label and value as shown.
    std::vector<std::pair<QString, QString>> shownRows() const;
    void refresh();

private:
    AppSession& session_;
    std::vector<std::pair<QLabel*, QLabel*>> rows_;
    SessionWatch watch_;
};

} // namespace corvane::app
